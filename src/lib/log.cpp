#include "lib/log.h"

#include "lib/commands.h"
#include "lib/utf8.h"
#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace zk {

namespace {

// Only the user may enter the data folder: created 0700, narrowed when an older build left it wider.
void make_private_folder(const std::string& dir) {
  std::error_code ec;
  const std::filesystem::path path(dir);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::mkdir(dir.c_str(), 0700) == 0) return;
  struct stat st {};
  if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
    ::chmod(dir.c_str(), st.st_mode & 0700);
  }
}

// Group and others lose their access to a regular file of ours opened as `fd`.
void make_private_file(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) {
    ::fchmod(fd, 0600);
  }
}

}  // namespace

std::string data_dir() {
  auto base = platform::config_folder();
  const std::string dir = (base ? *base : std::string(".")) + "/zelkwall";
  make_private_folder(dir);
  return dir;
}

std::string private_data_dir() {
  const std::string dir = data_dir();
  DIR* folder = ::opendir(dir.c_str());
  if (folder == nullptr) return dir;
  while (const dirent* entry = ::readdir(folder)) {
    // Links are not followed: only the folder's own files change.
    const int fd = ::openat(::dirfd(folder), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    make_private_file(fd);
    ::close(fd);
  }
  ::closedir(folder);
  return dir;
}

std::string log_file_path() { return data_dir() + "/log.txt"; }

void append_log(std::string_view text) {
  const std::string path = log_file_path();
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > log_rotate_bytes) {
    const std::string older = path.substr(0, path.size() - 3) + "old.txt";
    std::rename(path.c_str(), older.c_str());
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return;
  make_private_file(fd);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(text);
  line.push_back('\n');
  // One write call keeps the line whole when two processes append at once.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void register_log_commands(CommandTable& table) {
  table.add_event("log_line", [](const Args& a) {
    const std::string line = a.text("line");
    append_log(line);
    return Reply::of(nullptr);
  });
  table.add_event("log_path", [](const Args&) { return Reply::of(to_valid_utf8(log_file_path())); });
}

}  // namespace zk
