#include "tools/first_run.h"

#include "lib/json.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace zk {
namespace {

enum class ReadOutcome { ok, missing, failed };

ReadOutcome read_whole(const std::string& path, std::string& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
  struct stat st {};
  ReadOutcome outcome = ReadOutcome::ok;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    outcome = ReadOutcome::failed;  // a folder or a device of that name is never replaced
  } else {
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        outcome = ReadOutcome::failed;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return outcome;
}

}  // namespace

bool claude_first_run() {
  const auto home = platform::home_folder();
  if (!home) return false;
  const std::string path = *home + "/.claude.json";

  std::string bytes;
  Json settings = Json::object();
  switch (read_whole(path, bytes)) {
    case ReadOutcome::failed:
      return false;
    case ReadOutcome::missing:
      break;
    case ReadOutcome::ok: {
      auto parsed = parse_json(bytes);
      if (!parsed || !parsed->is_object()) return false;
      settings = std::move(*parsed);
      break;
    }
  }
  if (settings.contains("theme") && settings.contains("hasCompletedOnboarding")) return false;
  if (!settings.contains("theme")) settings["theme"] = "dark";
  if (!settings.contains("hasCompletedOnboarding")) settings["hasCompletedOnboarding"] = true;
  // A failed write leaves the old file in place; the answer is still that a write was made.
  (void)write_file_atomic(path, to_file_text(settings));
  return true;
}

}  // namespace zk
