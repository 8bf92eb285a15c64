/*
 * Answers questions about the program's own surroundings: where its executable lies, its version,
 * the home folder and the folders to open at launch. The command bodies at the end gather platform
 * values and hand them to the functions before them. `split_launch_list` and `is_temporary_place`
 * work on text alone, while `launch_folders` adds the environment, the file system and the log.
 * The only state kept between calls is the flag that lets the launch list out once.
 */
#include "lib/app_info.h"

#include "build_config.h"
#include "lib/commands.h"
#include "lib/log.h"
#include "lib/utf8.h"
#include "platform/folders.h"

#include <sys/stat.h>
#include <unicode/ucasemap.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>

namespace zk {
namespace {

// Unicode's full lower-case mapping, for any language (a capital may become two characters).
// Text that is not valid UTF-8 is compared as it is.
std::string lower_case(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status),
                                                                  &ucasemap_close);
  // ICU counts in int32_t; a quarter of its range leaves ample room for the longer output. Without
  // a map the text comes back unchanged, so comparison is then case-sensitive.
  if (U_FAILURE(status) || s.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::string(s);
  // Lower case can be longer: 17 times "İ" is 34 bytes and becomes 51, one more than the 50 given
  // here. The first call then reports 51, and the second gets 52, with room for a terminator.
  std::string out(s.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), s.data(),
                                           static_cast<int32_t>(s.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && n > 0) {
      out.resize(static_cast<std::size_t>(n) + 1);
      continue;
    }
    if (U_FAILURE(status) || n < 0) break;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return std::string(s);
}

// Cuts white space from both ends, by character and not by byte. `white_space_at` gives the length
// in bytes of the white space at a position, 0 for none.
std::string_view trim(std::string_view s) {
  for (;;) {
    if (s.empty()) return s;
    const std::size_t n = white_space_at(s, 0);
    if (n == 0) break;
    s.remove_prefix(n);
  }
  for (;;) {
    bool cut = false;
    // Seen from the end, a character's start is unknown, so starts one to three bytes back are
    // tried. Only white space that reaches exactly to the end is cut.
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

// An unset variable gives an empty list. Folders keep the order of the variable, and duplicates
// stay.
std::vector<std::string> launch_folders(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr) return {};
  // One bad name costs only itself: the others open.
  std::vector<std::string> not_utf8;
  std::vector<std::string> folders;
  for (std::string& name : split_launch_list(value, platform::home_folder(), &not_utf8)) {
    struct stat st {};
    // `stat` follows symbolic links, so a link to a folder counts as one.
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

// Both texts are lower-cased first, so "/home/u/Downloads/app" is caught by "/downloads/".
bool is_temporary_place(std::string_view exe_path, std::string_view temp_folder) {
  const std::string lower = lower_case(exe_path);
  const std::string temp = lower_case(temp_folder);
  return lower.starts_with(temp) || lower.find("/temp/") != std::string::npos ||
         lower.find("/downloads/") != std::string::npos ||
         lower.starts_with("//");
}

// With home "/home/u", "~/a, ,/b" gives "/home/u/a" and "/b": the middle piece is empty once
// trimmed. Without a home folder, "~/a" stays as written.
std::vector<std::string> split_launch_list(std::string_view value, const std::optional<std::string>& home,
                                           std::vector<std::string>* not_utf8) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // `start` may equal the size, which is the empty piece after a final comma; after the last piece
  // it is size + 1, which ends the loop.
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
  // The launch list is the program's start: a page loaded again after its web process died
  // gets none, so the folders of a wall whose tiles were all closed do not open again.
  auto asked = std::make_shared<bool>(false);
  // The flag is shared so that copies of this function object see the same one. It is a plain
  // bool, so calls must not overlap. Any call uses up the list, one through `answer_now` included.
  table.add_event("launch_open", [asked](const Args&) {
    if (std::exchange(*asked, true)) return Reply::of(Json::array({Json::array(), Json::array()}));
    // The reply is a pair of lists whose positions carry the meaning, and the spent reply above
    // keeps that shape.
    return Reply::of(Json::array({launch_folders("ZELKWALL_OPEN"), launch_folders("ZELKWALL_OPEN_SHELL")}));
  });
  table.add_event("home_dir", [](const Args&) { return Reply::of(to_valid_utf8(platform::home_folder().value_or(""))); });
}

}  // namespace zk
