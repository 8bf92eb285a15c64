/*
 * Connects the Hook record to the page's commands and the setup step, writing the tile ids and the
 * event sink under the mutexes that request serving also takes.
 */
#include "hook/hook.h"

#include <utility>

namespace zk {

std::uint16_t hook_port(const Hook& hook) { return hook.port; }

void set_app_handle(Hook& hook, std::shared_ptr<EventSink> events) {
  std::lock_guard lock(hook.app->mutex);
  hook.app->events = std::move(events);
}

void register_hook_commands(CommandTable& table, std::shared_ptr<Hook> hook) {
  // Each handler holds its own shared pointer, which keeps the endpoint serving as long as the
  // handler exists.
  table.add_event("hook_port", [hook](const Args&) { return Reply::of(hook_port(*hook)); });
  table.add_event("hook_tiles", [hook](const Args& a) {
    std::vector<std::string> ids = a.texts("ids");
    // Duplicate ids collapse here, before the lock is taken.
    std::set<std::string, std::less<>> fresh(std::make_move_iterator(ids.begin()), std::make_move_iterator(ids.end()));
    {
      std::lock_guard lock(hook->tiles->mutex);
      hook->tiles->ids.swap(fresh);
    }
    // The old set is dropped here, outside the lock.
    return Reply::of(nullptr);
  });
}

}  // namespace zk
