// Pseudo-terminal sessions: the sessions map and the commands on it.
#pragma once

#include "lib/result.h"
#include "platform/pty.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

class CommandTable;
class EventSink;
class InputQueue;
class OutputFlow;

// One running session, kept under its tile id. Destroying it drops the input still queued
// and hangs the terminal up (its reader then ends, and kills the process if the hang-up has
// not ended it within the grace).
struct Session {
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  std::unique_ptr<platform::PtyMaster> master;  // the terminal's size
  std::unique_ptr<platform::PtyChild> child;    // what a kill terminates
  std::shared_ptr<OutputFlow> flow;             // shared with the session's reader
  std::shared_ptr<InputQueue> input;            // shared with the session's writer
};

// The sessions map: tile id -> Session, behind one mutex of its own.
class Sessions {
 public:
  Sessions();
  Sessions(const Sessions&) = delete;
  Sessions& operator=(const Sessions&) = delete;
  ~Sessions();

  // Stores `session` under `id`; one already stored there is hung up and dropped.
  void insert(const std::string& id, std::unique_ptr<Session> session);
  // Queues every byte for the session under `id`; never waits for the terminal. Fails with
  // "no tile" when there is no such session, else with why the input was refused.
  Result<void> write(const std::string& id, std::string_view bytes);
  // Resizes the session under `id` to `size` as given; fails as `write` does.
  Result<void> resize(const std::string& id, platform::TermSize size);
  // Removes the session under `id` and hangs it up, without waiting; false when there was none.
  bool kill(const std::string& id);
  // Removes every session and hangs each up; then waits out the grace for their processes
  // to end and kills those still there, since the host is about to end.
  void kill_all();
  // The page has shown `units` of the output of the session under `id`; false when there
  // is no such session.
  bool acknowledge(const std::string& id, std::size_t units);
  // A new page: every session that is there now was shown by the page before it, and is
  // no longer held back for acknowledgements.
  void release_flows();
  // The ids of the sessions stored now.
  std::vector<std::string> ids();
  // A new page takes over the session under `id` (see OutputFlow::attach), then sizes its
  // terminal to `size`. Fails with "no tile" when there is no such session, else with a
  // failed resize.
  Result<void> attach(const std::string& id, platform::TermSize size,
                      const std::function<void(const std::string& recent, bool ended)>& replay);

 private:
  std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Session>> map_;
};

// Shut-down: takes every session out of the map, ends each as pty_kill does (and kills what the
// hang-up has not ended within the grace), releases them; no log line.
void kill_all_sessions(Sessions& sessions);

// A new page started in the window; see Sessions::release_flows.
void page_started(Sessions& sessions);

// pty_spawn, pty_write, pty_resize, pty_kill, pty_ack, pty_sessions, pty_attach. Reader threads emit
// "pty:data" {id, data} and "pty:exit" {id, code:null} through `events`; pty_attach emits
// "pty:replay" {id, data, ended} there, in order with them.
void register_pty_commands(CommandTable& table, std::shared_ptr<Sessions> sessions, std::shared_ptr<EventSink> events);

}  // namespace zk
