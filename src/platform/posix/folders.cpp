#include "platform/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zk::platform {

namespace {

// One field of the user's passwd entry, when it is set and not empty.
std::optional<std::string> passwd_field(char* passwd::*field) {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->*field != nullptr && *(found->*field) != '\0') {
    return std::string(found->*field);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return std::string(home);
  return passwd_field(&passwd::pw_dir);
}

std::optional<std::string> passwd_shell() { return passwd_field(&passwd::pw_shell); }

std::optional<std::string> config_folder() {
  // A relative value is ignored, as the XDG base directory rules require.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') return std::string(xdg);
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home + "/.config";
}

std::string temp_folder() {
  std::string dir = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp != nullptr && *tmp != '\0') dir = tmp;
  if (dir.back() != '/') dir += '/';
  return dir;
}

std::optional<std::string> executable_path() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::nullopt;
    // readlink cuts a long path silently and adds no terminator. A completely filled buffer may
    // therefore hold a cut path, so it is doubled, 4096 to 8192, and read again.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace zk::platform
