// Shared helpers of the host tests: a private home, an executor, an event recorder.
#pragma once

#include "lib/commands.h"
#include "lib/event_sink.h"
#include "lib/executor.h"
#include "lib/thread_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zk::test {

// Points HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR at fresh temporary folders
// (removed afterwards), so that no test touches the real home.
class TempHome : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string root;     // the temporary root holding everything below
  std::string home;     // $HOME
  std::string config;   // $XDG_CONFIG_HOME
  std::string runtime;  // $XDG_RUNTIME_DIR
  std::string tmp;      // $TMPDIR

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

std::string make_temp_dir(const std::string& prefix = "zk-test-");
void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// Pool work runs on real threads; main-thread work queues until `drain` runs it.
class TestExecutor : public Executor {
 public:
  TestExecutor() : pool_(4) {}
  void post_pool(std::function<void()> work) override { pool_.post(std::move(work)); }
  void post_main(std::function<void()> work) override;
  // Runs queued main-thread work until `done` holds or `timeout` passes.
  bool drain_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

 private:
  ThreadPool pool_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> main_;
};

// Calls a command and waits for its answer (pool commands included).
Reply call(const CommandTable& table, TestExecutor& executor, const std::string& name, const Json& args = Json::object(),
           std::chrono::milliseconds timeout = std::chrono::seconds(30));

struct Event {
  std::string name;
  Json payload;
};

class RecordingSink : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override;
  std::vector<Event> events() const;
  // Waits until `done(events)` holds or `timeout` passes; returns whether it held.
  bool wait_for(const std::function<bool(const std::vector<Event>&)>& done, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace zk::test
