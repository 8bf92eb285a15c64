// One running copy per user session: the first copy holds a lock and listens on a Unix
// socket named after the identifier; a later copy hands its arguments and working folder
// over that socket and ends. Both live only in a folder that is the user's own and private,
// and each side talks only to a peer of the same user.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zk::shell {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
};

// "$XDG_RUNTIME_DIR/<identifier>.sock"; without that folder, the same name in
// "<temporary folder>/<identifier>-<uid>", a folder created 0700 when missing. Empty, with
// `error` saying why, when that folder is not the user's own or others may write in it.
std::string instance_socket_path(std::string_view identifier, std::string* error = nullptr);

class InstanceGuard {
 public:
  InstanceGuard(int lock_fd, int listen_fd);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Serves later copies on a thread of its own, all at once, each with its own deadline;
  // `on_handover` runs on that thread. Connections of other users are closed unread.
  void serve(std::function<void(Handover)> on_handover);

 private:
  int lock_fd_;
  int listen_fd_;
  std::thread thread_;
};

struct InstanceResult {
  std::unique_ptr<InstanceGuard> guard;  // set when this copy is the running one
  bool handed_over = false;              // another copy runs and has our hand-over
  std::string error;                     // neither: the guard could not be set up
};

InstanceResult acquire_instance(const std::string& socket_path, const Handover& mine);

}  // namespace zk::shell
