// The window-free steps of the host's start-up and shut-down.
#pragma once

#include "app/app.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zk {

class CommandTable;
class EventSink;

inline constexpr std::uint16_t first_hook_port = 7790;
inline constexpr unsigned hook_port_count = 10;
// How often a save that failed is tried again.
inline constexpr std::chrono::seconds save_retry_every{5};
// The event that tells the page whether its changes are being saved: {ok, error}.
inline constexpr const char* save_status_event = "state:save";

struct HostStart {
  App app;
  std::uint16_t port = 0;
  // Set when start-up must stop: "hook server: " and the error of the last port tried.
  std::string error;
};

// In this order: the data folder, the state record, the state store, the empty sessions
// map, the hook endpoint on the first free port of the range, the start line.
HostStart start_host(std::uint16_t first_port = first_hook_port, unsigned count = hook_port_count);

// The start line: "--- run start, hook port N".
std::string start_line(std::uint16_t port);

// The commands the page calls first when it starts, without arguments; the shell puts
// their answers into the page document it serves.
std::vector<std::string> page_start_reads();

// Registers every subsystem's commands; `events` carries host events to the page.
void register_host_commands(CommandTable& table, const App& app, const std::shared_ptr<EventSink>& events);

// The setup step: puts the application handle where the hook thread reaches it.
void setup_store_handle(const App& app, const std::shared_ptr<EventSink>& events);

// A new page in the window: no session waits any longer for what the old page would
// have acknowledged.
void on_page_started(const App& app);

// Shut-down on the window's destruction: ends every runner child, kills every session, then
// saves the record.
void on_window_destroyed(const App& app);

}  // namespace zk
