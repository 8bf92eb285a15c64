#include "lib/app_info.h"

#include "build_config.h"
#include "lib/commands.h"
#include "lib/log.h"
#include "lib/utf8.h"
#include "platform/folders.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zk {
namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view trim(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    const std::size_t n = white_space_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  for (;;) {
    bool cut = false;
    for (std::size_t back = 1; back <= 3 && back <= s.size(); ++back) {
      const std::size_t n = white_space_at(s, s.size() - back);
      if (n == back) {
        s.remove_suffix(back);
        cut = true;
        break;
      }
    }
    if (!cut) return s;
  }
}

}  // namespace

std::vector<std::string> launch_folders(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return {};
  // One bad name costs only itself: the others open.
  std::vector<std::string> not_utf8;
  std::vector<std::string> folders;
  for (std::string& name : split_launch_list(value, platform::home_folder(), &not_utf8)) {
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      folders.push_back(std::move(name));
    } else {
      append_log(std::string("launch list ") + variable + ": skipped " + name + ": not a folder");
    }
  }
  for (const std::string& name : not_utf8) {
    append_log(std::string("launch list ") + variable + ": skipped " + to_valid_utf8(name) + ": not valid UTF-8");
  }
  return folders;
}

bool is_temporary_place(std::string_view exe_path, std::string_view temp_folder) {
  const std::string lower = lower_ascii(exe_path);
  const std::string temp = lower_ascii(temp_folder);
  return lower.starts_with(temp) || lower.find("/temp/") != std::string::npos ||
         lower.find("/downloads/") != std::string::npos ||
         lower.starts_with("//");
}

std::vector<std::string> split_launch_list(std::string_view value, const std::optional<std::string>& home,
                                           std::vector<std::string>* not_utf8) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos) comma = value.size();
    std::string_view raw = value.substr(start, comma - start);
    start = comma + 1;
    // A comma is never part of a longer UTF-8 sequence, so the split holds for bad names too.
    if (!is_valid_utf8(raw)) {
      if (not_utf8) not_utf8->emplace_back(raw);
      continue;
    }
    std::string_view piece = trim(raw);
    if (!piece.empty()) {
      if (piece.front() == '~' && home) {
        out.push_back(*home + std::string(piece.substr(1)));
      } else {
        out.emplace_back(piece);
      }
    }
  }
  return out;
}

void register_app_info_commands(CommandTable& table) {
  table.add_event("exe_location", [](const Args&) {
    const std::string path = to_valid_utf8(platform::executable_path().value_or(""));
    return Reply::of(Json{{"path", path}, {"warn", is_temporary_place(path, platform::temp_folder())}});
  });
  table.add_event("app_version", [](const Args&) { return Reply::of(build::version); });
  table.add_event("launch_open", [](const Args&) {
    return Reply::of(Json::array({launch_folders("ZELKWALL_OPEN"), launch_folders("ZELKWALL_OPEN_SHELL")}));
  });
  table.add_event("home_dir", [](const Args&) { return Reply::of(to_valid_utf8(platform::home_folder().value_or(""))); });
}

}  // namespace zk
