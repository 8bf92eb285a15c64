/*
 * Shared groundwork for the pipe and terminal launchers: an owner for the two posix_spawn objects,
 * plus folder, string-array and search-path helpers. Callers check status() before they add
 * actions or reset signals.
 */
#include "platform/posix/spawn_setup.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zk::platform {

SpawnSetup::SpawnSetup() {
  status_ = posix_spawn_file_actions_init(&actions);
  if (status_ != 0) return;
  have_actions_ = true;
  status_ = posix_spawnattr_init(&attr);
  // If this second init fails, the destructor still releases the file actions alone.
  have_attr_ = status_ == 0;
}

SpawnSetup::~SpawnSetup() {
  if (have_actions_) posix_spawn_file_actions_destroy(&actions);
  if (have_attr_) posix_spawnattr_destroy(&attr);
}

int SpawnSetup::reset_signals(short flags) {
  sigset_t none;
  sigset_t every;
  sigemptyset(&none);
  sigfillset(&every);
  // This call overwrites earlier flags, so callers pass theirs in here. Blocked and ignored
  // signals would otherwise survive into the new program.
  int rc = posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attr, &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&attr, &every);
  return rc;
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode);
}

// The pointers borrow from `texts`, which must outlive the result unchanged.
std::vector<char*> null_terminated(const std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string default_search_path() {
  std::string path;
  const std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
  if (size > 0) {
    path.resize(size);
    ::confstr(_CS_PATH, path.data(), size);
    // confstr counts the terminating NUL: a 13-character path reports 14.
    path.resize(size - 1);
  }
  return path;
}

}  // namespace zk::platform
