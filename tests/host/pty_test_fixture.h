// The pseudo-terminal tests' fixture: the pty commands on a private home, with every
// event recorded and helpers to wait for output and ends.
#pragma once

#include "lib/commands.h"
#include "lib/log.h"
#include "pty/sessions.h"
#include "support/test_env.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace zk::test {

inline constexpr auto pty_wait = std::chrono::seconds(20);

class PtyTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    register_pty_commands(table, sessions, sink);
  }
  void TearDown() override {
    kill_all_sessions(*sessions);
    TempHome::TearDown();
  }

  Reply run(const std::string& name, const Json& args) { return call(table, executor, name, args); }

  Reply spawn(const std::string& id, const std::string& program, const std::vector<std::string>& args,
              const std::string& cwd, const Json& env = Json::array(), int cols = 80, int rows = 24) {
    return run("pty_spawn",
               {{"a", {{"id", id}, {"program", program}, {"args", args}, {"cwd", cwd}, {"env", env}, {"cols", cols},
                       {"rows", rows}}}});
  }
  // A POSIX shell script run by /bin/sh in the home folder.
  Reply spawn_script(const std::string& id, const std::string& script, const Json& env = Json::array()) {
    return spawn(id, "/bin/sh", {"-c", script}, home, env);
  }
  Reply write(const std::string& id, const std::string& data) { return run("pty_write", {{"id", id}, {"data", data}}); }
  Reply resize(const std::string& id, int cols, int rows) {
    return run("pty_resize", {{"id", id}, {"cols", cols}, {"rows", rows}});
  }
  Reply kill(const std::string& id) { return run("pty_kill", {{"id", id}}); }

  // The events of one session, in order.
  static std::vector<Event> only(const std::vector<Event>& events, const std::string& id) {
    std::vector<Event> out;
    for (const auto& e : events) {
      if (e.payload.value("id", "") == id) out.push_back(e);
    }
    return out;
  }
  std::vector<Event> events_of(const std::string& id) const { return only(sink->events(), id); }
  static std::string text_of(const std::vector<Event>& events) {
    std::string out;
    for (const auto& e : events) {
      if (e.name == "pty:data") out += e.payload["data"].get<std::string>();
    }
    return out;
  }
  std::string output_of(const std::string& id) const { return text_of(events_of(id)); }
  static int exits_in(const std::vector<Event>& events) {
    int n = 0;
    for (const auto& e : events) n += e.name == "pty:exit" ? 1 : 0;
    return n;
  }
  int exits_of(const std::string& id) const { return exits_in(events_of(id)); }

  // The predicates run under the recorder's lock: they look only at what they are given.
  bool wait_output(const std::string& id, const std::string& part) const {
    return sink->wait_for(
        [&](const std::vector<Event>& all) { return text_of(only(all, id)).find(part) != std::string::npos; },
        pty_wait);
  }
  bool wait_exits(const std::string& id, int count) const {
    return sink->wait_for([&](const std::vector<Event>& all) { return exits_in(only(all, id)) >= count; }, pty_wait);
  }

  std::string log_text() const { return read_file(log_file_path()); }

  TestExecutor executor;
  CommandTable table{executor};
  std::shared_ptr<Sessions> sessions = std::make_shared<Sessions>();
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
};

// True once /proc no longer lists the process (not even as a zombie), within the wait.
inline bool wait_process_gone(int pid) {
  const auto deadline = std::chrono::steady_clock::now() + pty_wait;
  while (std::filesystem::exists("/proc/" + std::to_string(pid))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// True once the process has ended (gone, or a zombie) within `limit`.
inline bool ended_within(int pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The terminal's foreground process group (its leader's pid) as the process named in
// `pid_file` sees it, when that is neither the process's own group nor the session leader's;
// else 0.
inline int foreground_job_of(const std::string& pid_file) {
  const int pid = std::atoi(read_file(pid_file).c_str());
  if (pid <= 0) return 0;
  // pid (comm) state ppid pgrp session tty_nr tpgid
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(stat.substr(close + 2));
  std::string state;
  long ppid = 0, pgrp = 0, session = 0, tty_nr = 0, tpgid = 0;
  fields >> state >> ppid >> pgrp >> session >> tty_nr >> tpgid;
  return tpgid > 0 && tpgid != session && tpgid != pgrp ? static_cast<int>(tpgid) : 0;
}

// The number after `key=` in `text`, or -1.
inline int number_after(const std::string& text, const std::string& key) {
  const auto at = text.find(key + "=");
  if (at == std::string::npos) return -1;
  return std::atoi(text.c_str() + at + key.size() + 1);
}

}  // namespace zk::test
