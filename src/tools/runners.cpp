/*
 * Runs a child process under a time limit and returns its exit code with its standard output as
 * valid UTF-8. run_shell and run_stdin start the child and hand it to run_with_timeout, which
 * polls for its exit on the calling thread while a detached reader thread fills a shared Capture.
 * The registered commands wrap these two and return the result as JSON. A code of -1 with
 * timed_out set means the limit passed; without it, starting or querying the child failed.
 */
#include "tools/runners.h"

#include "lib/utf8.h"
#include "platform/process.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace zk {
namespace {

using namespace std::chrono_literals;
using platform::Child;
using platform::PipeEnd;
using platform::ProcessSpec;
using platform::Stream;

constexpr auto poll_interval = 25ms;
constexpr auto grace_step = 10ms;
constexpr auto exit_grace = 300ms;
constexpr auto timeout_grace = 100ms;
constexpr auto input_delay = 50ms;
constexpr std::size_t read_size = 8192;

// What the output reader has read so far; shared by the runner and the reader thread,
// whichever lets go last frees it.
struct Capture {
  std::mutex mutex;
  std::string text;
  // Atomic because give_grace reads it without taking the mutex.
  std::atomic<bool> done{false};

  std::string take() {
    std::lock_guard lock(mutex);
    return std::exchange(text, {});
  }
};

// Decodes a byte stream read in pieces: a character cut by the end of one read is kept
// back and completed by the next, so only a sequence that is really broken becomes U+FFFD.
class StreamDecoder {
 public:
  // For example "é" is the bytes C3 A9: a read ending in C3 leaves that byte pending, and the next
  // read's A9 completes it.
  std::string feed(std::string_view bytes) {
    pending_.append(bytes);
    const std::size_t whole = complete_utf8_prefix(pending_);
    std::string text = to_valid_utf8(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    return text;
  }
  // At the end of the stream nothing can complete a kept-back piece, so it is converted as it
  // stands.
  std::string finish() { return to_valid_utf8(std::exchange(pending_, {})); }

 private:
  std::string pending_;
};

void pipe_reader(std::shared_ptr<Capture> capture, PipeEnd pipe) {
  char buffer[read_size];
  StreamDecoder decoder;
  for (;;) {
    const long n = pipe.read_some(buffer, sizeof buffer);
    if (n <= 0) break;
    std::string text = decoder.feed(std::string_view(buffer, static_cast<std::size_t>(n)));
    std::lock_guard lock(capture->mutex);
    capture->text += text;
  }
  std::string rest = decoder.finish();
  if (!rest.empty()) {
    std::lock_guard lock(capture->mutex);
    capture->text += rest;
  }
  // Set only after the last text is stored, since the runner may take the text as soon as it sees
  // this flag.
  capture->done.store(true);
  pipe.close();
}

void stdin_writer(PipeEnd pipe, std::string input) {
  std::this_thread::sleep_for(input_delay);
  pipe.write_all(input);  // a child that stopped reading just gets a short input
  // Closing gives the child its end of input; a program that reads to the end would otherwise keep
  // waiting.
  pipe.close();
}

// Strictly greater, to the nanosecond: an elapsed time equal to the limit is not past it.
bool past_timeout(std::chrono::nanoseconds elapsed, std::uint64_t timeout_ms) {
  if (elapsed.count() <= 0) return false;
  const auto ns = static_cast<std::uint64_t>(elapsed.count());
  const std::uint64_t whole_ms = ns / 1'000'000;
  return whole_ms > timeout_ms || (whole_ms == timeout_ms && ns % 1'000'000 != 0);
}

// Waits for the reader to reach the end of the output, but only up to `limit`: a process the child
// left behind may hold the pipe open long after the child is gone.
void give_grace(const Capture& capture, std::chrono::milliseconds limit, const RunClock& clock) {
  const auto begin = clock.now();
  while (!capture.done.load() && clock.now() - begin < limit) clock.sleep(grace_step);
}

RunResult run_with_timeout(Child& child, std::uint64_t timeout_ms, const RunClock& clock) {
  auto capture = std::make_shared<Capture>();
  PipeEnd out = child.take_stdout();
  if (out.is_open()) {
    // Detached, because the reader may still be blocked when the result is returned; its share of
    // the Capture keeps the memory alive, and text arriving later is simply not taken.
    std::thread(pipe_reader, capture, std::move(out)).detach();
  } else {
    capture->done.store(true);
  }

  const auto start = clock.now();
  std::string error;
  for (;;) {
    // The exit is checked before the limit, so a child that finished during the last pause counts
    // as exited even if the limit has passed by then.
    const std::optional<Child::Status> status = child.try_wait(error);
    if (!status) return RunResult{-1, "", false};  // the child is left as it is
    if (status->exited) {
      give_grace(*capture, exit_grace, clock);
      return RunResult{status->code, capture->take(), false};
    }
    if (past_timeout(clock.now() - start, timeout_ms)) break;
    clock.sleep(poll_interval);
  }

  child.kill();
  child.wait(error);
  // What the child wrote before it was killed is still collected and returned with the timeout.
  give_grace(*capture, timeout_grace, clock);
  return RunResult{-1, capture->take(), true};
}

// The reason travels in `out`, where a run that worked has its output.
RunResult start_failed(std::string error) { return RunResult{-1, std::move(error), false}; }

}  // namespace

Json write_run_result(const RunResult& result) {
  return Json{{"code", result.code}, {"out", result.out}, {"timed_out", result.timed_out}};
}

const RunClock& real_run_clock() {
  static const RunClock clock{[] { return std::chrono::steady_clock::now(); },
                              [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
  return clock;
}

RunResult run_shell(const std::string& line, const std::string& cwd, std::uint64_t timeout_ms, const RunClock& clock) {
  ProcessSpec spec{"/bin/sh", {"-c", line}, cwd, Stream::null, Stream::pipe, Stream::null};
  platform::SpawnOutcome started = platform::spawn_process(spec);
  if (!started.child) return start_failed(std::move(started.error));
  return run_with_timeout(*started.child, timeout_ms, clock);
}

RunResult run_stdin(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const std::string& cwd, std::uint64_t timeout_ms, const RunClock& clock) {
  ProcessSpec spec{program, args, cwd, Stream::pipe, Stream::pipe, Stream::null};
  platform::SpawnOutcome started = platform::spawn_process(spec);
  if (!started.child) return start_failed(std::move(started.error));
  // Written on a thread of its own: a large input blocks until the child reads it, and the time
  // limit must keep running meanwhile.
  std::thread(stdin_writer, started.child->take_stdin(), input).detach();
  return run_with_timeout(*started.child, timeout_ms, clock);
}

void end_runner_children() { platform::end_every_child(); }

void register_runner_commands(CommandTable& table) {
  // Has the same three fields as a normal result, so both can be read alike.
  const Json failed = write_run_result(RunResult{-1, "", false});
  table.add_pool("run_shell", failed, [](const Args& a) {
    std::string line = a.text("line");
    std::string cwd = a.text("cwd");
    const std::uint64_t timeout_ms = a.count64("timeoutMs");
    return Reply::of(write_run_result(run_shell(line, cwd, timeout_ms)));
  });
  table.add_pool("run_stdin", failed, [](const Args& a) {
    std::string program = a.text("program");
    std::vector<std::string> args = a.texts("args");
    std::string input = a.text("input");
    std::string cwd = a.text("cwd");
    const std::uint64_t timeout_ms = a.count64("timeoutMs");
    return Reply::of(write_run_result(run_stdin(program, args, input, cwd, timeout_ms)));
  });
}

}  // namespace zk
