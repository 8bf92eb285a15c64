/*
 * Lists every candidate path for a program name first and then tests them in that order, so the
 * order of the list decides which file wins. PATH and the file system are read anew on each call.
 */
#include "tools/which.h"

#include "lib/utf8.h"
#include "platform/folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <vector>

namespace zk {
namespace {

std::string join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return "./" + std::string(name);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<std::string> which(std::string_view program) {
  const auto home = platform::home_folder();
  if (!home) return std::nullopt;
  // A NUL would cut the name short in the system call and test a different file.
  if (program.find('\0') != std::string_view::npos) return std::nullopt;

  std::vector<std::string> candidates{join(*home + "/.local/bin", program)};
  if (const char* path = std::getenv("PATH"); path != nullptr) {
    const std::string_view folders(path);
    std::size_t start = 0;
    // Runs once even for an empty PATH. "/a::/b" with program x gives "/a/x", "./x" and "/b/x".
    for (;;) {
      const std::size_t colon = folders.find(':', start);
      candidates.push_back(join(folders.substr(start, colon - start), program));
      if (colon == std::string_view::npos) break;
      start = colon + 1;
    }
  }
  for (const auto& candidate : candidates) {
    // The raw bytes are what gets tested; only the answer is repaired to UTF-8.
    if (is_regular_file(candidate)) return to_valid_utf8(candidate);
  }
  return std::nullopt;
}

}  // namespace zk
