/*
 * Builds the host's shared parts at start-up, connects them to the command table and winds them
 * down when the window goes. Subsystems are compiled in only when their header is found, and each
 * ZK_HAVE_ macro then switches on the matching steps. `start_host` fills the `App` that the other
 * functions take, so it comes first.
 */
#include "lib/host.h"

#include "lib/app_info.h"
#include "lib/commands.h"
#include "lib/event_sink.h"
#include "lib/log.h"
#include "lib/state_store.h"

// Subsystems register here as they arrive.
#if __has_include("pty/sessions.h")
#include "pty/sessions.h"
#define ZK_HAVE_PTY 1
#endif
#if __has_include("hook/hook.h")
#include "hook/hook.h"
#define ZK_HAVE_HOOK 1
#endif
#if __has_include("tools/runners.h")
#include "tools/runners.h"
#define ZK_HAVE_RUNNERS 1
#endif
#if __has_include("tools/tools.h")
#include "tools/tools.h"
#define ZK_HAVE_TOOLS 1
#endif
#if __has_include("remote/remote_commands.h")
#include "remote/remote_commands.h"
#define ZK_HAVE_REMOTE 1
#endif

namespace zk {

std::string start_line(std::uint16_t port) { return "--- run start, hook port " + std::to_string(port); }

// The store and the sessions are made before the hook server. If the server does not start, the
// result carries `error` next to an `App` that already holds them but has no hook, and no run
// start line is logged.
HostStart start_host([[maybe_unused]] std::uint16_t first_port, [[maybe_unused]] unsigned count) {
  HostStart start;
  const std::string folder = data_dir();
  start.app.store = StateStore::load(folder);
#ifdef ZK_HAVE_PTY
  start.app.sessions = std::make_shared<Sessions>();
#endif
#ifdef ZK_HAVE_HOOK
  HookStart hook = start_hook_server(first_port, count);
  if (!hook.hook) {
    start.error = "hook server: " + hook.error;
    return start;
  }
  start.app.hook = hook.hook;
  // The port is asked of the running server rather than taken from `first_port`, so the log line
  // shows the one reported.
  start.port = hook_port(*hook.hook);
#endif
  append_log(start_line(start.port));
  return start;
}

void register_host_commands(CommandTable& table, const App& app, [[maybe_unused]] const std::shared_ptr<EventSink>& events) {
  register_state_commands(table, app.store);
  register_log_commands(table);
  register_app_info_commands(table);
#ifdef ZK_HAVE_PTY
  register_pty_commands(table, app.sessions, events);
#endif
#ifdef ZK_HAVE_HOOK
  register_hook_commands(table, app.hook);
#endif
#ifdef ZK_HAVE_RUNNERS
  register_runner_commands(table);
#endif
#ifdef ZK_HAVE_TOOLS
  register_tool_commands(table);
#endif
#ifdef ZK_HAVE_REMOTE
  register_remote_commands(table);
#endif
}

void setup_store_handle([[maybe_unused]] const App& app, [[maybe_unused]] const std::shared_ptr<EventSink>& events) {
#ifdef ZK_HAVE_HOOK
  if (app.hook) set_app_handle(*app.hook, events);
#endif
}

// The pointers are tested because an `App` from a failed start, or a build without a subsystem,
// can lack them. Sessions are killed before the final save of the record.
void on_window_destroyed(const App& app) {
#ifdef ZK_HAVE_PTY
  if (app.sessions) kill_all_sessions(*app.sessions);
#endif
  if (app.store) app.store->save();
}

}  // namespace zk
