/*
 * Builds the host's shared parts, connects them to the page's commands and events, and winds them
 * down when the window goes. start_host comes first, because the other steps work on the App it
 * fills. register_host_commands then hands the store, sessions and hook to the command table, and
 * setup_store_handle gives the hook its event sink. The App's parts may be null, so the steps that
 * use one directly test it first.
 */
#include "app/host.h"

#include "lib/app_info.h"
#include "lib/commands.h"
#include "lib/event_sink.h"
#include "lib/log.h"
#include "lib/state_store.h"

#include "hook/hook.h"
#include "pty/sessions.h"
#include "remote/remote_commands.h"
#include "tools/runners.h"
#include "tools/tools.h"

#include <cstdio>

namespace zk {

std::string start_line(std::uint16_t port) { return "--- run start, hook port " + std::to_string(port); }

HostStart start_host(std::uint16_t first_port, unsigned count) {
  HostStart start;
  const std::string folder = private_data_dir();
  start.app.store = StateStore::load(folder);
  start.app.store->retry_while_failing(save_retry_every);
  start.app.sessions = std::make_shared<Sessions>();
  HookStart hook = start_hook_server(first_port, count);
  // On this path the caller gets an App that already holds the store and the sessions but no hook,
  // with port still 0 and no start line logged.
  if (!hook.hook) {
    start.error = "hook server: " + hook.error;
    return start;
  }
  start.app.hook = hook.hook;
  // The port is read back from the hook because it may not be first_port: with 7790 taken and 7791
  // free, it is 7791.
  start.port = hook_port(*hook.hook);
  append_log(start_line(start.port));
  return start;
}

std::vector<std::string> page_start_reads() { return {"state_get", "home_dir", "app_version", "hook_port", "pty_sessions"}; }

void register_host_commands(CommandTable& table, const App& app, const std::shared_ptr<EventSink>& events) {
  register_state_commands(table, app.store);
  // The page shows that changes are not being saved until a save works again; it is told
  // at every failed try, so a page that starts meanwhile learns it too.
  if (app.store) {
    // The callback holds its own shared pointer to the sink, so the sink lives at least as long as
    // the callback does.
    app.store->on_status([events](const SaveStatus& s) {
      // The error text is sent only with a false "ok"; a success carries "ok" alone.
      events->emit(save_status_event, s.ok ? Json{{"ok", true}} : Json{{"error", s.error}, {"ok", false}});
    });
  }
  register_log_commands(table);
  register_app_info_commands(table);
  register_pty_commands(table, app.sessions, events);
  register_hook_commands(table, app.hook);
  register_runner_commands(table);
  register_tool_commands(table);
  register_remote_commands(table);
}

void setup_store_handle(const App& app, const std::shared_ptr<EventSink>& events) {
  if (app.hook) set_app_handle(*app.hook, events);
}

void on_page_started(const App& app) {
  if (app.sessions) page_started(*app.sessions);
}

void on_window_destroyed(const App& app) {
  // Nothing that the runners started outlives the host.
  end_runner_children();
  if (app.sessions) kill_all_sessions(*app.sessions);
  // The final save happens inside this condition, so dropping the test would drop the save as
  // well. A failure is only reported, and shut-down goes on.
  if (app.store && !app.store->save()) {
    std::fprintf(stderr, "state.json could not be saved at shut-down; the changes since its last save are lost\n");
  }
}

}  // namespace zk
