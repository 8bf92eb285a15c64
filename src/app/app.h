// The host's one application record and the records it shares with the host's threads.
#pragma once

#include <memory>

namespace zk {

class StateStore;
class Sessions;  // src/pty/sessions.h
struct Hook;     // src/hook/hook.h

struct App {
  std::shared_ptr<Sessions> sessions;
  std::shared_ptr<StateStore> store;
  std::shared_ptr<Hook> hook;
};

}  // namespace zk
