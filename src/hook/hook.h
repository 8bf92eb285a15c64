// The loopback hook endpoint: the agent's hook commands and the agent itself post to it,
// and every accepted post for a registered tile becomes one `hook:event`.
//
// The HTTP layer accepts, reads and answers every connection on one thread of its own,
// and serves only connections of the wall's own user; complete requests are queued and
// served strictly one after another by the hook thread (a /ping, which has no effect, is
// answered at once).
#pragma once

#include "lib/commands.h"
#include "lib/event_sink.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace zk {

// The registered tile ids, replaced whole by `hook_tiles`.
struct HookTiles {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

// Where hook events go; empty until the setup step fills it.
struct HookAppSlot {
  std::mutex mutex;
  std::shared_ptr<EventSink> events;
};

class HookEndpoint;  // the HTTP layer and the hook thread (hook_server.cpp)

struct Hook {
  std::shared_ptr<HookTiles> tiles = std::make_shared<HookTiles>();
  std::shared_ptr<HookAppSlot> app = std::make_shared<HookAppSlot>();
  std::uint16_t port = 0;
  // Serves for as long as the record lives; dropping it stops the endpoint.
  std::unique_ptr<HookEndpoint> endpoint;

  Hook();
  ~Hook();
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;
};

struct HookStart {
  std::shared_ptr<Hook> hook;  // null when no port could be bound
  std::string error;           // then: the last attempt's error text
};

// Binds 127.0.0.1 on the first free port of first_port..first_port+count-1 (backlog 128),
// starts the HTTP layer and the hook thread.
HookStart start_hook_server(std::uint16_t first_port = 7790, unsigned count = 10);

std::uint16_t hook_port(const Hook& hook);

// The setup step: fills the handle slot; from then on hook:event goes out through `events`.
void set_app_handle(Hook& hook, std::shared_ptr<EventSink> events);

// hook_port and hook_tiles.
void register_hook_commands(CommandTable& table, std::shared_ptr<Hook> hook);

}  // namespace zk
