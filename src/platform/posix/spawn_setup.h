// What both ways of starting a child (with pipes, inside a pseudo terminal) set up alike.
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

namespace zk::platform {

// The spawn attributes and file actions, freed however the start ends.
class SpawnSetup {
 public:
  SpawnSetup();
  ~SpawnSetup();
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 when both are ready, else the error of the one that is not.
  int status() const { return status_; }
  // The child starts with no blocked signal and every disposition at its default, whatever
  // the spawning thread had; `flags` are further spawn flags. 0, or the error.
  int reset_signals(short flags = 0);

  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attr{};

 private:
  bool have_actions_ = false;
  bool have_attr_ = false;
  int status_ = 0;
};

// An existing folder, links followed; never a path that holds a NUL.
bool is_folder(const std::string& path);

// The host's environment as its children get it: without the variables of the host alone
// (platform/environment.h).
std::vector<std::string> inherited_environment();

// Pointers to `texts`, then a null: an argument or environment list for a spawn. `texts`
// must outlive it.
std::vector<char*> null_terminated(const std::vector<std::string>& texts);

// The system's default search path, for a child whose environment has no PATH.
std::string default_search_path();

}  // namespace zk::platform
