#include "tools/transcripts.h"

#include "lib/utf8.h"
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>

namespace zk {
namespace {

// white_space_at gives the byte length of the white space at `i`, or 0 when there is none, so
// multi-byte spaces are stepped over whole. An empty string counts as blank.
bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = white_space_at(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// UTF-8 never has more characters than bytes, so the cheap size test spares short texts the count.
// The dots come on top of the limit: 2001 characters become 2000 and three dots.
std::string cut_text(std::string text) {
  if (text.size() <= entry_text_max_chars || utf8_length(text) <= entry_text_max_chars) return text;
  std::string out(utf8_prefix(text, entry_text_max_chars));
  out += "...";
  return out;
}

std::string join_texts(const std::vector<std::string_view>& texts) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += texts[i];
  }
  return out;
}

// The entry one transcript line stands for, or nullopt when the line counts for nothing.
std::optional<TranscriptEntry> condense_line(std::string_view line) {
  // A line that is only half written, as the last one of a growing file may be, fails to parse and
  // is skipped.
  const auto value = parse_json(line);
  if (!value || !value->is_object()) return std::nullopt;
  const auto type = value->find("type");
  if (type == value->end() || !type->is_string()) return std::nullopt;
  const std::string& role = type->get_ref<const std::string&>();
  if (role != "user" && role != "assistant") return std::nullopt;
  const auto message = value->find("message");
  if (message == value->end() || !message->is_object()) return std::nullopt;
  const auto content = message->find("content");
  if (content == message->end()) return std::nullopt;

  // These views point into strings owned by `value`, so they must be joined before it goes away.
  std::vector<std::string_view> texts;
  TranscriptEntry entry;
  if (content->is_string()) {
    const std::string& text = content->get_ref<const std::string&>();
    if (is_blank(text)) return std::nullopt;
    texts.emplace_back(text);
  } else if (content->is_array() && !content->empty()) {
    for (const Json& part : *content) {
      // A malformed part is passed over without losing the other parts of the line.
      if (!part.is_object()) continue;
      const auto kind = part.find("type");
      if (kind == part.end() || !kind->is_string()) continue;
      if (*kind == "text") {
        const auto text = part.find("text");
        if (text != part.end() && text->is_string() && !is_blank(text->get_ref<const std::string&>())) {
          texts.emplace_back(text->get_ref<const std::string&>());
        }
      } else if (*kind == "tool_use") {
        const auto name = part.find("name");
        if (name != part.end() && name->is_string()) entry.tools.push_back(name->get<std::string>());
      }
    }
    if (texts.empty() && entry.tools.empty()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // A user line of tool results alone is no message of the user's.
  if (role == "user" && texts.empty()) return std::nullopt;

  entry.role = role;
  const auto timestamp = value->find("timestamp");
  if (timestamp != value->end() && timestamp->is_string()) entry.ts = timestamp->get<std::string>();
  entry.text = cut_text(join_texts(texts));
  return entry;
}

// Merges an assistant entry into an assistant entry right before it, so a reply spread over
// several lines counts once towards the entry limit. User entries stay separate.
void add_entry(std::vector<TranscriptEntry>& entries, TranscriptEntry entry) {
  if (!entries.empty() && entries.back().role == "assistant" && entry.role == "assistant") {
    TranscriptEntry& last = entries.back();
    std::vector<std::string_view> texts;
    // An entry with tools alone has no text; joining it would leave stray blank lines.
    if (!last.text.empty()) texts.emplace_back(last.text);
    if (!entry.text.empty()) texts.emplace_back(entry.text);
    // If the last text was already cut, cutting again takes the same 2000 characters and the dots,
    // so the newer text adds nothing.
    last.text = cut_text(join_texts(texts));
    if (!entry.ts.empty()) last.ts = std::move(entry.ts);
    for (auto& tool : entry.tools) last.tools.push_back(std::move(tool));
    return;
  }
  entries.push_back(std::move(entry));
}

// The agent names the transcript folder after the folder it runs in with its links resolved
// (a folder reached through a symbolic link keeps its transcripts under the real path).
std::string resolved_folder(std::string_view cwd) {
  const std::string given(cwd);
  char* real = ::realpath(given.c_str(), nullptr);
  if (real == nullptr) return given;
  std::string out(real);
  ::free(real);
  return out;
}

// The agent keeps its files in CLAUDE_CONFIG_DIR when that is set (its sessions get the
// wall's environment), else in ~/.claude.
std::optional<std::string> transcript_folder(std::string_view cwd) {
  std::string folder;
  if (const char* config = std::getenv("CLAUDE_CONFIG_DIR"); config != nullptr && *config != '\0') {
    folder = config;
  } else {
    const auto home = platform::home_folder();
    if (!home) return std::nullopt;
    folder = *home;
    if (folder.back() != '/') folder += '/';
    folder += ".claude";
  }
  if (folder.back() != '/') folder += '/';
  folder += "projects/";
  folder += project_folder_name(resolved_folder(cwd));
  return folder;
}

// Appends at most the last 524288 bytes of a regular file to `bytes`. `cut` is only ever set to
// true, so the caller must pass it in as false.
bool read_tail(const std::string& path, std::string& bytes, bool& cut) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer; this way the open returns and the
  // S_ISREG test turns it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  off_t offset = 0;
  if (ok && st.st_size > static_cast<off_t>(transcript_tail_bytes)) {
    // A file of 600000 bytes is read from offset 75712; one of exactly 524288 bytes is read whole
    // and is not cut.
    offset = st.st_size - static_cast<off_t>(transcript_tail_bytes);
    cut = true;
  }
  if (ok) bytes.reserve(static_cast<std::size_t>(st.st_size - offset));
  // The file may still grow while it is read; everything up to the end counts.
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
    if (n == 0) break;
    if (n < 0) {
      // An interrupted read is repeated at the same offset; with other errors `ok` turns false,
      // which ends the loop.
      ok = errno == EINTR;
      continue;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  ::close(fd);
  return ok;
}

}  // namespace

// The JSON library finds this function through the namespace of TranscriptEntry, which lets a
// whole vector of entries convert to an array.
void to_json(Json& out, const TranscriptEntry& entry) {
  out = Json{{"role", entry.role}, {"text", entry.text}, {"ts", entry.ts}, {"tools", entry.tools}};
}

std::string project_folder_name(std::string_view cwd) {
  // Claude Code maps UTF-16 code units: a character beyond the BMP gives two dashes, and a
  // name past 200 units is cut there and told apart by a base-36 hash of the whole path.
  constexpr std::size_t max_units = 200;
  std::string out;
  out.reserve(cwd.size());
  std::int32_t hash = 0;
  auto add_unit = [&](std::uint32_t unit) {
    // The product is taken unsigned because signed overflow would be undefined. For "ab" the hash
    // is 97, then 97 * 31 + 98 = 3105.
    hash = static_cast<std::int32_t>(static_cast<std::uint32_t>(hash) * 31u + unit);
  };
  for (std::size_t i = 0; i < cwd.size();) {
    const std::uint32_t c = next_scalar(cwd, i);
    if (c >= 0x10000) {
      // The hash needs both surrogates: U+1F600 adds 0xD83D and then 0xDE00.
      add_unit(0xD800 + ((c - 0x10000) >> 10));
      add_unit(0xDC00 + ((c - 0x10000) & 0x3FF));
      out += "--";
      continue;
    }
    add_unit(c);
    // "/home/ann/my.app" becomes "-home-ann-my-app".
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out.push_back(keep ? static_cast<char>(c) : '-');
  }
  // `out` is pure ASCII with one byte per UTF-16 unit, so its size is the unit count and the cut
  // below splits no character.
  if (out.size() <= max_units) return out;
  out.resize(max_units);
  // Widened before negating, since the smallest 32-bit value has no positive counterpart in 32
  // bits.
  std::uint64_t magnitude = hash < 0 ? static_cast<std::uint64_t>(-static_cast<std::int64_t>(hash)) : static_cast<std::uint64_t>(hash);
  std::string digits;
  // Digits come out lowest first and are put in front: 3105 gives 9, e, 2 and so "2e9". The loop
  // runs at least once, so a hash of zero gives "0".
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % 36]);
    magnitude /= 36;
  } while (magnitude != 0);
  out += '-';
  out += digits;
  return out;
}

// The reject set is given with its length so that the NUL belongs to it instead of ending it.
std::optional<std::string> transcript_path(std::string_view cwd, std::string_view session_id) {
  // The id names a file inside the transcript folder and nothing else.
  if (session_id.empty() || session_id.find_first_of(std::string_view("/\\.\0", 4)) != std::string_view::npos) {
    return std::nullopt;
  }
  auto folder = transcript_folder(cwd);
  if (!folder) return std::nullopt;
  *folder += '/';
  *folder += session_id;
  *folder += ".jsonl";
  return folder;
}

std::optional<std::string> latest_session_id(std::string_view cwd) {
  const auto folder = transcript_folder(cwd);
  if (!folder) return std::nullopt;
  DIR* dir = ::opendir(folder->c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> newest;
  timespec newest_time{};
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    const std::size_t dot = name.rfind('.');
    // A file named just ".jsonl" is skipped, as its id would be empty.
    if (dot == std::string_view::npos || dot == 0 || name.substr(dot + 1) != "jsonl") continue;
    struct stat st {};
    // Links are not followed here, so a link counts with its own time. A file that vanished since
    // it was listed is skipped.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const timespec t = st.st_mtim;
    if (!newest || t.tv_sec > newest_time.tv_sec || (t.tv_sec == newest_time.tv_sec && t.tv_nsec > newest_time.tv_nsec)) {
      newest = to_valid_utf8(name.substr(0, dot));
      newest_time = t;
    }
  }
  ::closedir(dir);
  return newest;
}

std::optional<double> transcript_mtime(std::string_view cwd, std::string_view session_id) {
  const auto path = transcript_path(cwd, session_id);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  // Kept at 100 ns, the resolution that the other builds' file times have.
  const long ticks = st.st_mtim.tv_nsec / 100;
  // With 123456789 ns, `ticks` is 1234567 and the fraction is 0.1234567.
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(ticks * 100) / 1e9;
}

std::vector<TranscriptEntry> condense_transcript(std::string_view bytes, bool cut_first) {
  const std::string text = to_valid_utf8(bytes);
  std::string_view rest = text;
  // The tail may start inside a line or even inside a character. If it holds no line feed at all,
  // nothing is left to condense.
  if (cut_first) {
    const std::size_t feed = rest.find('\n');
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
  }
  std::vector<TranscriptEntry> entries;
  while (!rest.empty()) {
    const std::size_t feed = rest.find('\n');
    // Without a further line feed this takes all that remains, so an unterminated last line still
    // counts.
    std::string_view line = rest.substr(0, feed);
    rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto entry = condense_line(line)) add_entry(entries, std::move(*entry));
  }
  // Applied after merging, so the limit counts merged messages and not lines.
  if (entries.size() > transcript_max_entries) {
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(transcript_max_entries));
  }
  return entries;
}

std::vector<TranscriptEntry> collect_transcript(std::string_view cwd, std::string_view session_id) {
  const auto path = transcript_path(cwd, session_id);
  if (!path) return {};
  std::string bytes;
  bool cut = false;
  if (!read_tail(*path, bytes, cut)) return {};
  return condense_transcript(bytes, cut);
}

}  // namespace zk
