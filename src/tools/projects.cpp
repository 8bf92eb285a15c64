/*
 * Finds project folders in a home folder and returns them sorted by name. scan_projects_in runs
 * one Walk over the home folder and then over each usual code folder that exists. The Walk
 * collects folders up to two levels down, keeps those with a marker file and remembers their
 * paths, so a folder reached from two starting points is listed once. lower_case supplies both the
 * search words and the sort keys.
 */
#include "tools/projects.h"

#include "lib/files.h"
#include "lib/utf8.h"
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <numeric>
#include <unordered_set>

namespace zk {
namespace {

// Each is walked as a starting point of its own, which reaches one level deeper than the home
// walk: ~/Projects/a/b is found from ~/Projects, while the home walk stops at ~/Projects/a.
constexpr std::array<std::string_view, 10> project_roots = {
    "Projects", "Code", "src", "dev", "Developer", "repos", "Documents", "Desktop", "source", "GitHub"};

constexpr std::array<std::string_view, 16> skipped_dirs = {
    "Library",     "Applications", "Movies",   "Music",  "Pictures", "Public",    "node_modules", "AppData",
    "Videos",      "OneDrive",     "Saved Games", "Searches", "Links", "Favorites", "Contacts",   "target"};

constexpr std::array<std::string_view, 8> project_markers = {
    ".git", "package.json", "pubspec.yaml", "CLAUDE.md", "Package.swift", "Cargo.toml", "go.mod", "pyproject.toml"};

// Both limits count entries seen, not entries accepted, so hidden names and plain files use them
// up too. Listing order is whatever readdir gives, so which entries fall inside the limit is not
// fixed.
constexpr std::size_t second_level_entries = 200;
constexpr std::size_t keyword_entries = 40;

// Adds a slash only where one is missing: "/" and "src" give "/src". An empty folder leaves the
// name alone, as a relative path.
std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

bool is_folder(const std::string& path) {
  // stat follows links, so a link to a folder counts as one and a dangling link does not.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Calls `visit(name, type)` for the entries of a folder, "." and ".." left out, until it
// returns false or `limit` entries were seen. False when the folder cannot be listed.
template <typename Visit>
bool list_folder(const std::string& path, std::size_t limit, Visit&& visit) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return false;
  std::size_t seen = 0;
  while (seen < limit) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or an entry that cannot be read: stop there
    // The view points into readdir's own record, which the next call may overwrite; a visitor that
    // keeps the name must copy it.
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    ++seen;
    if (!visit(name, entry->d_type)) break;
  }
  ::closedir(dir);
  return true;
}

// A folder (links followed) whose name is not hidden and not one of the skipped names.
bool qualifies(std::string_view name, unsigned char type, const std::string& path) {
  if (name.empty() || name.front() == '.' || is_skipped_dir(name)) return false;
  if (type == DT_DIR) return true;
  // Links and file systems that report no entry type need a stat to find out; other types are
  // turned down without that cost.
  if (type != DT_LNK && type != DT_UNKNOWN) return false;
  return is_folder(path);
}

bool has_marker(const std::string& folder) {
  // Existence is enough, whatever the marker's kind: .git may be a folder or a file.
  return std::any_of(project_markers.begin(), project_markers.end(),
                     [&](std::string_view marker) { return ::access(join(folder, marker).c_str(), F_OK) == 0; });
}

// The "name" of a package.json that is UTF-8 text holding a JSON object, else nullopt.
std::optional<std::string> package_name(const std::string& folder) {
  std::string bytes;
  const bool ok = read_regular_file(join(folder, "package.json"), bytes) == FileRead::ok;
  if (!ok || !is_valid_utf8(bytes)) return std::nullopt;
  const auto parsed = parse_json(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto name = parsed->find("name");
  if (name == parsed->end() || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// Trailing slashes are dropped first, so "/home/a/" gives "a". The root "/" keeps its one slash
// and gives an empty name.
std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// State lasts across calls to root, which is how duplicates between starting points are dropped.
// take moves the list out, so it comes after the last root call.
class Walk {
 public:
  void root(const std::string& path) {
    list_folder(path, SIZE_MAX, [&](std::string_view name, unsigned char type) {
      const std::string first = join(path, name);
      if (qualifies(name, type, first)) first_level(first);
      return true;
    });
  }

  std::vector<ProjectEntry> take() { return std::move(found_); }

 private:
  void first_level(const std::string& folder) {
    // The folder itself goes first, ahead of its children. Being a project does not stop the
    // descent, so a repository and a package inside it can both be listed.
    std::vector<std::string> candidates{folder};
    list_folder(folder, second_level_entries, [&](std::string_view name, unsigned char type) {
      std::string second = join(folder, name);
      if (qualifies(name, type, second)) candidates.push_back(std::move(second));
      return true;
    });
    for (const auto& candidate : candidates) consider(candidate);
  }

  void consider(const std::string& folder) {
    // The repaired text serves as the key and the reported path, but file calls keep using the raw
    // bytes, since a repaired name may not exist on disk.
    std::string dir = to_valid_utf8(folder);
    // A folder already taken from an earlier root is a project already; no need to test it.
    if (taken_.contains(dir) || !has_marker(folder)) return;
    ProjectEntry entry;
    entry.name = to_valid_utf8(last_component(folder));
    // For a folder "Shop" whose package is named "Web" and which holds "src" and ".git", the words
    // become "shop web src .git", the last two in listing order. Hidden entries are included here.
    entry.keywords = lower_case(entry.name);
    if (const auto package = package_name(folder)) {
      entry.keywords += ' ';
      entry.keywords += lower_case(*package);
    }
    list_folder(folder, keyword_entries, [&](std::string_view name, unsigned char) {
      entry.keywords += ' ';
      entry.keywords += lower_case(to_valid_utf8(name));
      return true;
    });
    // The key must be copied into the set before the next line moves the string away.
    taken_.insert(dir);
    entry.dir = std::move(dir);
    found_.push_back(std::move(entry));
  }

  std::unordered_set<std::string> taken_;
  std::vector<ProjectEntry> found_;
};

// --- lower case ---

locale_t utf8_locale() {
  // Created once and kept for the life of the process. It is null where the system has no such
  // locale, so users of it must test for that.
  static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  // The loop has no step of its own: next_scalar moves i past each character it reads.
  for (std::size_t i = 0; i < s.size();) out.push_back(next_scalar(s, i));
  return out;
}

// Without a locale no character counts as cased, so a capital sigma then never takes its final
// form.
bool is_cased(char32_t c, locale_t locale) {
  const auto w = static_cast<wint_t>(c);
  return locale != nullptr && (::iswupper_l(w, locale) || ::iswlower_l(w, locale));
}

// Characters that the final-sigma rule looks through (apostrophes, dots, combining marks).
bool is_case_ignorable(char32_t c) {
  return c == '\'' || c == '.' || c == ':' || c == '^' || c == '`' || c == 0xB7 || c == 0x2018 || c == 0x2019 ||
         (c >= 0x300 && c <= 0x36F);
}

// Capital sigma becomes final sigma after a cased letter when no cased letter follows.
bool is_final_sigma(const std::vector<char32_t>& cs, std::size_t i, locale_t locale) {
  // In "ΟΔΟΣ" the sigma follows a letter and ends the text, so it becomes ς. In "ΣΑ" nothing
  // precedes it, so it becomes σ.
  std::size_t before = i;
  while (before > 0 && is_case_ignorable(cs[before - 1])) --before;
  if (before == 0 || !is_cased(cs[before - 1], locale)) return false;
  std::size_t after = i + 1;
  while (after < cs.size() && is_case_ignorable(cs[after])) ++after;
  return after == cs.size() || !is_cased(cs[after], locale);
}

}  // namespace

void to_json(Json& out, const ProjectEntry& entry) {
  out = Json{{"dir", entry.dir}, {"name", entry.name}, {"keywords", entry.keywords}};
}

bool is_skipped_dir(std::string_view name) {
  return std::find(skipped_dirs.begin(), skipped_dirs.end(), name) != skipped_dirs.end();
}

std::string lower_case(std::string_view text) {
  // In UTF-8 a byte below 0x80 is always a whole ASCII character, so such text can be lowered in
  // place without decoding or a locale.
  if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  const locale_t locale = utf8_locale();
  const std::vector<char32_t> cs = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cs.size(); ++i) {
    const char32_t c = cs[i];
    // towlower_l maps one character to one and sees no neighbours, so the letter that turns into
    // two and the sigma that depends on its surroundings are handled before it.
    if (c == 0x130) {
      append_utf8(out, 'i');  // İ lowers to i and a combining dot above
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {
      append_utf8(out, is_final_sigma(cs, i, locale) ? 0x3C2 : 0x3C3);
    } else if (locale != nullptr) {
      append_utf8(out, static_cast<char32_t>(::towlower_l(static_cast<wint_t>(c), locale)));
    } else {
      // Without a locale only A to Z change; other characters pass through as they are.
      append_utf8(out, c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  return out;
}

std::vector<ProjectEntry> scan_projects_in(const std::string& home) {
  Walk walk;
  walk.root(home);
  for (std::string_view name : project_roots) {
    const std::string path = join(home, name);
    if (is_folder(path)) walk.root(path);
  }
  std::vector<ProjectEntry> found = walk.take();

  std::vector<std::string> keys;
  keys.reserve(found.size());
  // Keys are computed once here, not at each comparison, and share their index with found.
  for (const auto& entry : found) keys.push_back(lower_case(entry.name));
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorting indexes keeps keys and found aligned. Equal names stay in walk order, and comparison
  // is by bytes, so "étude" comes after "zebra".
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<ProjectEntry> sorted;
  sorted.reserve(found.size());
  for (std::size_t i : order) sorted.push_back(std::move(found[i]));
  return sorted;
}

// With no home folder the reported paths are relative, such as "./app".
std::vector<ProjectEntry> scan_projects() { return scan_projects_in(platform::home_folder().value_or(".")); }

}  // namespace zk
