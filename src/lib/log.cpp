#include "lib/log.h"

#include "lib/commands.h"
#include "lib/utf8.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>

namespace zk {

std::string data_dir() {
  auto base = platform::config_folder();
  const std::string dir = (base ? *base : std::string(".")) + "/zelkwall";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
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
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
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
