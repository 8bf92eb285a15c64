#include "tools/user_shell.h"

#include "lib/utf8.h"
#include "platform/folders.h"
#include "tools/which.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zk {
namespace {

std::optional<std::string> executable(const std::optional<std::string>& name) {
  if (!name || name->empty() || name->find('\0') != std::string::npos) return std::nullopt;
  std::optional<std::string> path = name;
  if (name->find('/') == std::string::npos) path = which(*name);
  if (!path) return std::nullopt;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path->c_str(), X_OK) != 0) {
    return std::nullopt;
  }
  return to_valid_utf8(*path);
}

}  // namespace

std::optional<std::string> choose_shell(const std::optional<std::string>& from_env,
                                        const std::optional<std::string>& from_passwd) {
  if (auto shell = executable(from_env)) return shell;
  return executable(from_passwd);
}

std::optional<std::string> user_shell() {
  std::optional<std::string> from_env;
  if (const char* shell = std::getenv("SHELL"); shell != nullptr) from_env = shell;
  return choose_shell(from_env, platform::passwd_shell());
}

}  // namespace zk
