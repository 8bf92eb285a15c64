/*
 * Gives the host tests a throwaway home, file helpers and test doubles for the main loop and the
 * event sink. TempHome points the environment at a fresh folder tree and restores it afterwards.
 * Work posted to TestExecutor waits in a queue until the test drains it, and call() uses this to
 * turn a command's callback into a returned Reply. RecordingSink keeps emitted events under a
 * mutex so that tests can wait for them.
 */
#include "support/test_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zk::test {

std::string make_temp_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkdtemp replaces the six X in place, so `pattern` holds the real folder name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void write_file(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// A file that is missing gives an empty string and no error; the tests' polling loops rely on
// that.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

void TempHome::SetUp() {
  // Made before TMPDIR is changed below, so the root lies in the temporary folder of the
  // surrounding environment.
  root = make_temp_dir();
  home = root + "/home";
  config = home + "/.config";
  runtime = root + "/run";
  tmp = root + "/tmp";
  for (const auto& dir : {home, config, runtime, tmp}) std::filesystem::create_directories(dir);
  for (const auto& [name, value] :
       {std::pair{"HOME", home}, {"XDG_CONFIG_HOME", config}, {"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", tmp}}) {
    const char* old = std::getenv(name);
    // The marker tells a variable that was not set from one that was set to an empty value, so
    // TearDown can remove it again.
    saved_.emplace_back(name, old ? old : std::string("\x01unset"));
    ::setenv(name, value.c_str(), 1);
  }
}

void TempHome::TearDown() {
  for (const auto& [name, value] : saved_) {
    if (value == "\x01unset") {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  saved_.clear();
  std::error_code ec;
  // A test may have taken rights away from the root folder; give them back so it can be deleted.
  // Errors go to `ec`, so a failed clean-up does not throw.
  std::filesystem::permissions(root, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root, ec);
}

void TestExecutor::post_main(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    main_.push_back(std::move(work));
  }
  wake_.notify_all();
}

// Runs queued work on the calling thread. `done` is asked just when the queue is empty, so work
// already posted runs before true is returned. It is called with the mutex held and must not post
// work itself.
bool TestExecutor::drain_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock lock(mutex_);
      while (main_.empty()) {
        if (done()) return true;
        // Wakes after at most 10 ms even without new work, because `done` may turn true without
        // anything being posted.
        if (wake_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
          return done();
        }
      }
      work = std::move(main_.front());
      main_.pop_front();
    }
    // The lock is released by now, so the work may post more.
    work();
  }
}

Reply call(const CommandTable& table, TestExecutor& executor, const std::string& name, const Json& args,
           std::chrono::milliseconds timeout) {
  std::optional<Reply> answer;
  int answers = 0;
  const bool known = table.dispatch(name, args, [&](Reply r) {
    ++answers;
    answer = std::move(r);
  });
  // An unknown command will not call back, so answer at once instead of waiting for the time
  // limit.
  if (!known) return Reply::fail(not_found_text(name));
  executor.drain_until([&] { return answer.has_value(); }, timeout);
  // Catches a command that did not answer in time as well as one that answered twice while the
  // queue was drained.
  EXPECT_EQ(answers, 1) << "command " << name << " must answer exactly once";
  if (!answer) return Reply::fail("no answer within the time limit");
  return *answer;
}

void RecordingSink::emit(const std::string& name, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({name, payload});
  }
  changed_.notify_all();
}

// Returns a copy, so the caller can read it without the lock while more events arrive.
std::vector<Event> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

bool RecordingSink::wait_for(const std::function<bool(const std::vector<Event>&)>& done,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // `done` runs under the mutex, so it must look at its argument and not call events(), which
  // would lock again. The result is false if the time runs out first.
  return changed_.wait_for(lock, timeout, [&] { return done(events_); });
}

}  // namespace zk::test
