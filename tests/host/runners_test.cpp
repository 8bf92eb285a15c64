#include "tools/runners.h"

#include "app/app.h"
#include "app/host.h"
#include "lib/log.h"
#include "support/test_env.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

using namespace zk;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using zk::test::TempHome;
using zk::test::TestExecutor;

namespace {

using Clock = std::chrono::steady_clock;

class Runners : public TempHome {
 protected:
  // Puts the file under root/bin, so a test can add that folder or one below it to PATH. The name
  // may hold a subfolder, as in "first/tool". Mode 0644 gives a file that is found but cannot be
  // run.
  std::string script(const std::string& name, const std::string& body, bool executable = true) {
    const std::string path = root + "/bin/" + name;
    test::write_file(path, body);
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
};

// A clock that the wait loop steps by hand: every sleep moves it on by the asked time,
// up to `cap`, while real time moves on by only a millisecond.
struct SteppedClock {
  // The fixed base for each reading: the time given out is this plus elapsed_ns, so real time
  // passing never moves it.
  Clock::time_point start = Clock::now();
  std::atomic<std::int64_t> elapsed_ns{0};
  // The default sets no practical cap. A test that sets it to the limit makes the clock stop right
  // there.
  std::int64_t cap_ns = INT64_MAX;

  // Both functions hold `this`, so the SteppedClock must outlive the run it is handed to.
  RunClock clock() {
    return RunClock{[this] { return start + std::chrono::nanoseconds(elapsed_ns.load()); },
                    [this](std::chrono::milliseconds d) {
                      // With a cap of 100 ms, a 30 ms sleep asked for at 90 ms gives min(120,
                      // 100), so the clock stays at 100 ms from then on.
                      const std::int64_t next = elapsed_ns.load() + std::chrono::nanoseconds(d).count();
                      elapsed_ns.store(std::min(next, cap_ns));
                      std::this_thread::sleep_for(1ms);
                    }};
  }
};

// Signal 0 delivers nothing and only checks that the pid can be signalled. A zombie still passes,
// which is why is_zombie exists beside it.
bool process_alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Ended but not reaped (the job of a shell that has gone is left to init).
bool is_zombie(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  // The program name stands in parentheses and may itself hold spaces or a ')', so the last ')' is
  // the one that ends it. In "12 (a) b) Z 1" the state is two characters after that. Text without
  // a ')' counts as no zombie.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

}  // namespace

TEST_F(Runners, ShellRunsTheLineAndCapturesOnlyStandardOutput) {
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::create_directories(root + "/work");
  struct Case {
    std::string line;
    std::string cwd;
    int code;
    std::string out;
  };
  // A child ended by a signal answers as a shell reports it, so signal 9 gives 128 + 9 = 137. A
  // working folder that is empty or does not exist falls back to the host's own. Bytes that are
  // not UTF-8 come out as U+FFFD: one for the lone \377, and one for the two bytes of a three-byte
  // character cut off at the end.
  const std::vector<Case> cases = {
      {"true", "", 0, ""},
      {"printf 'one\\ntwo'", "", 0, "one\ntwo"},
      {"echo gone >&2; printf kept", "", 0, "kept"},
      {"exit 7", "", 7, ""},
      {"kill -9 $$", "", 128 + SIGKILL, ""},
      {"cat; printf 'no input'", "", 0, "no input"},  // standard input is the null device
      {"pwd", root + "/work", 0, root + "/work\n"},
      {"pwd", "", 0, here + "\n"},
      {"pwd", root + "/missing", 0, here + "\n"},
      {"printf 'caf\\303\\251 \\377 end'", "", 0, "café \xEF\xBF\xBD end"},
      {"printf 'cut \\342\\202'", "", 0, "cut \xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line + " in " + c.cwd);
    RunResult r = run_shell(c.line, c.cwd, 20000);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_FALSE(r.timed_out);
  }
}

TEST_F(Runners, ACharacterCutByTheReadSizeStaysWhole) {
  // One write of 8191 ASCII bytes and a two-byte character: the first read ends inside it.
  const std::string file = root + "/boundary.txt";
  // With full reads of 8192 bytes, the first ends after one byte of "é". The second takes its
  // other byte, 8190 letters and one byte of "€", so it ends inside a character too.
  const std::string text = std::string(8191, 'a') + "é" + std::string(8190, 'b') + "€z";
  test::write_file(file, text);
  RunResult r = run_shell("cat '" + file + "'", "", 20000);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.size(), text.size());
  // Compared as a bool so that a failure does not print both texts of some 16 KB.
  EXPECT_TRUE(r.out == text) << "output differs from the file";
}

TEST_F(Runners, TimeOutStopsTheChildAndKeepsItsEarlierOutput) {
  const auto start = Clock::now();
  // The limit falls within the sleep, so "after" is never printed. Returning in under 10 s shows
  // that the 30 s sleep was not waited for.
  RunResult r = run_shell("printf before; sleep 30; printf after", "", 1000);
  EXPECT_EQ(r.code, -1);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.out, "before");
  EXPECT_LT(Clock::now() - start, 10s);

  // Zero: a child still running at the first check is stopped at once.
  const auto zero = Clock::now();
  r = run_shell("sleep 30", "", 0);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.code, -1);
  EXPECT_LT(Clock::now() - zero, 5s);
}

TEST_F(Runners, AnElapsedTimeEqualToTheLimitDoesNotYetStopTheChild) {
  // The stepped clock stands still at exactly the limit: the child must be left to end by itself.
  SteppedClock at_limit;
  // Limit and cap are both 100 ms, while the child needs 400 ms of real time. A check that stopped
  // the child at "equal" instead of "greater" would end it before it prints.
  at_limit.cap_ns = std::chrono::nanoseconds(100ms).count();
  RunResult r = run_shell("sleep 0.4; printf done", "", 100, at_limit.clock());
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "done");

  // One step past the limit stops it.
  SteppedClock past;
  r = run_shell("sleep 30", "", 100, past.clock());
  EXPECT_TRUE(r.timed_out);
  EXPECT_GT(past.elapsed_ns.load(), std::chrono::nanoseconds(100ms).count());
  // The upper bound is 225 ms, so the loop may overshoot the limit by a few steps but must not run
  // on.
  EXPECT_LE(past.elapsed_ns.load(), std::chrono::nanoseconds(100ms + 25ms + 100ms).count());
}

TEST_F(Runners, AGrandchildHoldingTheOutputOpenDelaysTheAnswerOnlyByTheGrace) {
  const std::string pid_file = root + "/grandchild.pid";
  const auto start = Clock::now();
  // The background sleep keeps the output pipe open after the shell has exited.
  RunResult r = run_shell("printf early; sleep 20 & echo $! > '" + pid_file + "'", "", 20000);
  const auto took = Clock::now() - start;
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "early");
  EXPECT_FALSE(r.timed_out);
  // The lower bound shows that the run goes on listening for a while after the shell has ended.
  // The upper one shows that it gives up long before the 20 s job closes the pipe.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 5s);
  const pid_t grandchild = std::stoi(test::read_file(pid_file));
  // The job is left running on a normal end, so the test has to kill it itself.
  EXPECT_TRUE(process_alive(grandchild));
  ::kill(grandchild, SIGKILL);
}

TEST_F(Runners, ATimeOutStopsOnlyTheDirectChild) {
  const std::string pid_file = root + "/grandchild.pid";
  const auto start = Clock::now();
  // The `wait` keeps the shell alive until the limit of 1500 ms, and "started" is printed well
  // before that.
  RunResult r = run_shell("sleep 20 & echo $! > '" + pid_file + "'; printf started; wait", "", 1500);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.out, "started");
  EXPECT_LT(Clock::now() - start, 5s);
  const pid_t grandchild = std::stoi(test::read_file(pid_file));
  EXPECT_TRUE(process_alive(grandchild));
  ::kill(grandchild, SIGKILL);
}

TEST_F(Runners, TheHostsEndEndsEveryRunStillGoingWithWhatItStarted) {
  // A shell line whose job runs on, and a program, both far from their time-outs when the
  // host ends.
  const std::string shell_pid = root + "/shell.pid", job_pid = root + "/job.pid", program_pid = root + "/program.pid";
  // The future's destructor waits for the run to end, so if a check below fails early, the test
  // can still take up to the 30 s time-out to leave.
  auto shell_run = std::async(std::launch::async, [&] {
    return run_shell("echo $$ > '" + shell_pid + "'; sleep 600 & echo $! > '" + job_pid + "'; wait", "", 30000);
  });
  auto program_run = std::async(std::launch::async, [&] {
    // Because of `exec`, the sleep takes over the shell's pid, so the pid in the file is that of
    // the run's direct child.
    return run_stdin("sh", {"-c", "echo $$ > '" + program_pid + "'; exec sleep 600"}, "", "", 30000);
  });
  // An empty file gives 0, which the loop below takes as "not written yet".
  auto pid_in = [](const std::string& file) { return static_cast<pid_t>(std::atoi(test::read_file(file).c_str())); };
  // A forked child still bears the shell's name until it has started sleep, so waiting for the
  // name makes sure the program itself is running. The name read from /proc ends in a newline.
  auto runs_sleep = [](pid_t pid) { return pid > 0 && test::read_file("/proc/" + std::to_string(pid) + "/comm") == "sleep\n"; };
  const auto deadline = Clock::now() + 20s;
  while (!(runs_sleep(pid_in(job_pid)) && runs_sleep(pid_in(program_pid)) && pid_in(shell_pid) > 0) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const std::vector<pid_t> started = {pid_in(shell_pid), pid_in(job_pid), pid_in(program_pid)};
  for (pid_t pid : started) ASSERT_TRUE(process_alive(pid)) << pid;
  // A run that has ended is not touched: its pid may already be someone else's.
  EXPECT_EQ(run_shell("exit 0", "", 5000).code, 0);

  // Unlike a time-out, which leaves background jobs alone, the host's end must also stop the job
  // that the shell line started.
  on_window_destroyed(App{});
  for (pid_t pid : started) {
    const auto until = Clock::now() + 5s;
    while (process_alive(pid) && !is_zombie(pid) && Clock::now() < until) std::this_thread::sleep_for(10ms);
    // A zombie counts as ended, since the job's parent is gone and reaping it is not up to this
    // process.
    EXPECT_TRUE(!process_alive(pid) || is_zombie(pid)) << pid << " outlived the host";
    ::kill(pid, SIGKILL);
  }
  // Killing the children is not enough: both waiting threads must notice and return well before
  // their 30 s limit.
  EXPECT_EQ(shell_run.wait_for(5s), std::future_status::ready) << "the shell line still runs";
  EXPECT_EQ(program_run.wait_for(5s), std::future_status::ready) << "the program still runs";
  // Ending the runs this way must leave the log empty.
  EXPECT_EQ(test::read_file(log_file_path()), "");
}

TEST_F(Runners, EveryChildIsReaped) {
  // The four runs cover both runners, each with a child that ends by itself and one stopped at its
  // 50 ms limit.
  run_shell("exit 3", "", 20000);
  run_shell("sleep 30", "", 50);
  run_stdin("cat", {}, "x", "", 20000);
  run_stdin("sleep", {"30"}, "", "", 50);
  int status = 0;
  // No child of this process is left over, running or dead.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(Runners, StdinIsWrittenAfterFiftyMillisecondsAndThenClosed) {
  // Just over 1 MiB, far more than a pipe holds. Since cat writes while it reads, the host must
  // take output while it is still feeding input, or both sides would block. The "✓" puts
  // three-byte characters across read borders.
  const std::string big = [] {
    std::string s;
    for (int i = 0; s.size() < (1 << 20); ++i) s += "line " + std::to_string(i) + " ✓\n";
    return s;
  }();
  // With empty input, cat ends only because its standard input is closed all the same.
  for (const std::string& input : {std::string("héllo\nworld"), std::string(), big}) {
    SCOPED_TRACE(input.size());
    RunResult r = run_stdin("cat", {}, input, "", 20000);
    EXPECT_EQ(r.code, 0);
    EXPECT_FALSE(r.timed_out);
    EXPECT_TRUE(r.out == input);
  }

  // The child notes, on the wall clock, when its input arrived.
  const auto called = std::chrono::system_clock::now();
  RunResult r = run_stdin("sh", {"-c", "read -r line; date +%s%N; printf '%s' \"$line\""}, "ping\n", "", 20000);
  ASSERT_EQ(r.code, 0) << r.out;
  // The first line is the time in nanoseconds since the epoch, taken after `read` returned. The
  // rest is the line that was read.
  const std::int64_t arrived_ns = std::stoll(r.out.substr(0, r.out.find('\n')));
  const std::int64_t called_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(called.time_since_epoch()).count();
  // One millisecond under the fifty, as slack between the clocks.
  EXPECT_GE(arrived_ns - called_ns, std::chrono::nanoseconds(49ms).count());
  EXPECT_EQ(r.out.substr(r.out.find('\n') + 1), "ping");

  // A child that never reads its input does not trouble the host.
  r = run_stdin("true", {}, big, "", 20000);
  EXPECT_EQ(r.code, 0);
}

TEST_F(Runners, StdinTakesArgumentsWithoutAShellAndLooksUpThePath) {
  // The three folders are searched in the order first, third, second: a file without the execute
  // bit and a folder must both be passed over until the script is found.
  script("first/tool", "#!/bin/sh\necho not executable\n", /*executable=*/false);
  script("second/tool", "#!/bin/sh\nprintf '[%s]' \"$@\"\n");
  std::filesystem::create_directories(root + "/bin/third/tool");  // a folder of that name
  const char* old_path = std::getenv("PATH");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (root + "/bin/first:" + root + "/bin/third:" + root + "/bin/second:" + saved).c_str(), 1);
  // No shell touches the arguments: the space does not split, $HOME and the quotes stay as typed,
  // and the empty last one is still passed on.
  RunResult found = run_stdin("tool", {"a b", "$HOME", "'q'", ""}, "", "", 20000);
  RunResult missing = run_stdin("no-such-program-here", {}, "", "", 20000);
  ::setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(found.code, 0);
  EXPECT_EQ(found.out, "[a b][$HOME]['q'][]");
  EXPECT_EQ(missing.code, -1);
  // A program that cannot be started gives code -1 with the system's error text in place of
  // output.
  EXPECT_EQ(missing.out, "No such file or directory");
  EXPECT_FALSE(missing.timed_out);

  // A name with a slash is not looked up in PATH, so the refusal to run this very file is what
  // comes back.
  RunResult not_executable = run_stdin(root + "/bin/first/tool", {}, "", "", 20000);
  EXPECT_EQ(not_executable.code, -1);
  EXPECT_EQ(not_executable.out, "Permission denied");

  // A relative path means the host's folder, whatever folder the child runs in.
  const std::string here = std::filesystem::current_path().string();
  // The current folder belongs to the whole process, so it is put back before the check. The
  // script is in root/bin/second; looked up from the child's folder, root, the path would lead
  // nowhere.
  std::filesystem::current_path(root + "/bin");
  RunResult relative = run_stdin("./second/tool", {"x"}, "", root, 20000);
  std::filesystem::current_path(here);
  EXPECT_EQ(relative.out, "[x]");
}

TEST_F(Runners, CommandsAnswerRunResultsFromThePool) {
  TestExecutor executor;
  CommandTable table(executor);
  register_runner_commands(table);
  table.add_event("quick", [](const Args&) { return Reply::of(nullptr); });

  Reply r = test::call(table, executor, "run_shell", Json{{"line", "printf hi"}, {"cwd", ""}, {"timeoutMs", 5000}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(to_compact(r.value), R"({"code":0,"out":"hi","timed_out":false})");

  r = test::call(table, executor, "run_stdin",
                 Json{{"program", "cat"}, {"args", Json::array()}, {"input", "in"}, {"cwd", ""}, {"timeoutMs", 5000}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(to_compact(r.value), R"({"code":0,"out":"in","timed_out":false})");

  r = test::call(table, executor, "run_stdin",
                 Json{{"program", "/no/such"}, {"args", Json::array()}, {"input", ""}, {"cwd", ""}, {"timeoutMs", 5000}});
  EXPECT_EQ(to_compact(r.value), R"({"code":-1,"out":"No such file or directory","timed_out":false})");

  // Refused before anything starts.
  for (const Json& args : {Json{{"line", "true"}, {"cwd", ""}}, Json{{"line", "true"}, {"cwd", ""}, {"timeoutMs", -1}},
                           Json{{"line", "true"}, {"cwd", ""}, {"timeoutMs", 2.5}}}) {
    SCOPED_TRACE(args.dump());
    EXPECT_FALSE(test::call(table, executor, "run_shell", args).ok);
  }

  // A long run does not hold the event thread: dispatch returns at once and
  // an event command answers meanwhile.
  std::optional<Reply> slow;
  const auto start = Clock::now();
  table.dispatch("run_shell", Json{{"line", "sleep 3; printf slow"}, {"cwd", ""}, {"timeoutMs", 10000}},
                 [&](Reply reply) { slow = std::move(reply); });
  EXPECT_LT(Clock::now() - start, 500ms);
  Reply quick = test::call(table, executor, "quick", Json::object());
  EXPECT_TRUE(quick.ok);
  EXPECT_FALSE(slow.has_value());
  executor.drain_until([&] { return slow.has_value(); }, 20s);
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ(slow->value["out"], "slow");
}

