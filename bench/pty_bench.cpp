// Session output throughput: a child writes 256 MiB as fast as it can through one session;
// the bytes delivered as "pty:data" events (to a sink that only counts) per second,
// against a plain read loop on a pseudo terminal of the same kind in the same run.
//
//   build/pty_bench [MiB]
#include "lib/commands.h"
#include "lib/event_sink.h"
#include "pty/sessions.h"
#include "support/test_env.h"

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

using namespace zk;
using Clock = std::chrono::steady_clock;

namespace {

// The child: printable bytes in 64 KiB writes, no line ends (the terminal would add bytes).
int emit(std::size_t bytes) {
  std::string block(65536, 'x');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 26);
  while (bytes > 0) {
    const std::size_t n = std::min(bytes, block.size());
    // A write may take less than asked. Only what was taken is subtracted, and the next write
    // starts at the block's beginning again, so the letters may shift but the total stays exact.
    const ssize_t w = ::write(1, block.data(), n);
    if (w <= 0) return 1;
    bytes -= static_cast<std::size_t>(w);
  }
  return 0;
}

// The path of this very program, which both measurements start again with --emit as the child.
// readlink adds no terminating zero, so the string is built from the returned length.
std::string self_path() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) std::abort();
  return std::string(buffer, static_cast<std::size_t>(n));
}

class CountingSink : public EventSink {
 public:
  void emit(const std::string& name, const Json& payload) override {
    if (name == "pty:data") {
      // Takes a reference to the string inside the payload, so counting does not add a copy of
      // every chunk to the measured time.
      const std::size_t n = payload["data"].get_ref<const std::string&>().size();
      bytes_ += n;
      ++events_;
      // Shown at once: the bytes are ASCII, so their count is their UTF-16 length.
      if (sessions_ != nullptr) sessions_->acknowledge(payload["id"].get<std::string>(), n);
      return;
    }
    // Any event other than pty:data counts as the end of the session. The flag is set under the
    // mutex so that wait cannot miss the wake-up between its test and its sleep.
    std::lock_guard lock(mutex_);
    ended_ = true;
    done_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets this return at once when the end came before the call, and makes it sleep
    // again after a spurious wake-up.
    done_.wait(lock, [&] { return ended_; });
  }
  // Not owned: through_session holds the sessions and sets this before the spawn. While it is
  // null, chunks are counted but not acknowledged.
  Sessions* sessions_ = nullptr;
  std::size_t bytes_ = 0;  // written by the reader thread only, read after wait()
  std::size_t events_ = 0;

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool ended_ = false;
};

struct Run {
  double seconds;
  std::size_t bytes;
  std::size_t reads;
};

// The reference figure: the same child on a terminal of the same 80 by 24 size, read with nothing
// between the read call and the count.
Run plain_loop(const std::string& self, std::size_t bytes) {
  int master = -1;
  winsize ws{};
  ws.ws_col = 80;
  ws.ws_row = 24;
  // Taken before the fork, so the child's start is part of the time, just as the spawn is in
  // through_session.
  const auto start = Clock::now();
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) std::abort();
  // The child never leaves this branch: it either becomes the --emit program or exits with 127.
  if (pid == 0) {
    const std::string count = std::to_string(bytes);
    ::execl(self.c_str(), self.c_str(), "--emit", count.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::vector<char> buffer(16384);
  Run run{0, 0, 0};
  for (;;) {
    const ssize_t n = ::read(master, buffer.data(), buffer.size());
    if (n > 0) {
      run.bytes += static_cast<std::size_t>(n);
      ++run.reads;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // On Linux, reading the master fails with EIO once the child's side is closed, so an error is
    // the usual end here, not only a result of 0. Lost output would show in main's comparison of
    // byte counts.
    break;
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return run;
}

// Builds a new table, session set and sink on each call, so the counts start at zero every round.
Run through_session(const std::string& self, std::size_t bytes) {
  test::TestExecutor executor;
  CommandTable table(executor);
  auto sessions = std::make_shared<Sessions>();
  auto sink = std::make_shared<CountingSink>();
  sink->sessions_ = sessions.get();
  register_pty_commands(table, sessions, sink);
  const Json a = {{"id", "bench"},          {"program", self}, {"args", {"--emit", std::to_string(bytes)}},
                  {"cwd", "/"},             {"env", Json::array()}, {"cols", 80}, {"rows", 24}};
  const auto start = Clock::now();
  const Reply r = test::call(table, executor, "pty_spawn", {{"a", a}});
  if (!r.ok) {
    std::fprintf(stderr, "spawn failed: %s\n", r.error.c_str());
    std::exit(1);
  }
  // The spawn reply only says that the child was started. The counts are complete once the end
  // event has come.
  sink->wait();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  kill_all_sessions(*sessions);
  // The third field holds events here, while plain_loop puts its read calls there.
  return {seconds, sink->bytes_, sink->events_};
}

// Takes a copy, so the caller's order stays as it was. The list must not be empty; the five rounds
// give element 2 of the sorted values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before everything else: the child's output is what gets measured, so it may print
  // nothing of its own and needs no temporary folder.
  if (argc == 3 && std::strcmp(argv[1], "--emit") == 0) return emit(std::strtoull(argv[2], nullptr, 10));
  const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  // Shifting by 20 multiplies by 1,048,576, so 256 MiB become 268,435,456 bytes.
  const std::size_t bytes = mib << 20;
  // The log lines of pty_spawn go to a private folder.
  const std::string dir = test::make_temp_dir("zk-bench-");
  ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  const std::string self = self_path();

  std::vector<double> plain, session;
  // The two ways take turns, so a slow spell of the machine tends to touch both and disturbs the
  // ratio less.
  for (int round = 0; round < 5; ++round) {
    const Run p = plain_loop(self, bytes);
    const Run s = through_session(self, bytes);
    // A rate is only worth comparing when every byte arrived, so one missing or extra byte ends
    // the benchmark.
    if (p.bytes != bytes || s.bytes != bytes) {
      std::fprintf(stderr, "lost bytes: plain %zu, session %zu of %zu\n", p.bytes, s.bytes, bytes);
      return 1;
    }
    plain.push_back(static_cast<double>(p.bytes) / p.seconds);
    session.push_back(static_cast<double>(s.bytes) / s.seconds);
    std::printf("round %d: plain %.0f MiB/s (%zu reads), session %.0f MiB/s (%zu events)\n", round,
                plain.back() / 1048576, p.reads, session.back() / 1048576, s.reads);
  }
  const double p = median(plain), s = median(session);
  std::printf("%zu MiB: plain read loop %.0f MiB/s, session events %.0f MiB/s, ratio %.2f\n", mib, p / 1048576,
              s / 1048576, s / p);
  std::string cleanup = "rm -rf '" + dir + "'";
  return std::system(cleanup.c_str()) == 0 ? 0 : 1;
}
