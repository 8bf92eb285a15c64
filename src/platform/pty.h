// Pseudo terminals: start a program inside one, write to it, resize it, read its output,
// hang it up, kill it. The child is always reaped; its exit status is never looked at.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zk::platform {

struct TermSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// What to start. `program` is a bare name (looked up in the child's PATH) or a path;
// `env` overlays the host's own environment, pair by pair in order; `cwd` falls back to
// the child's HOME and then to the host's own working folder when it is not a folder.
struct PtyLaunch {
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;
  TermSize size;
};

struct PtyShared;  // what the three parts of one terminal share

// How long a hung-up child has to end by itself before it is killed.
inline constexpr std::chrono::milliseconds hang_up_grace{400};

// The started process. Signalling it is safe at any time: once it has been reaped
// no other process can be hit by mistake.
class PtyChild {
 public:
  explicit PtyChild(std::shared_ptr<PtyShared> shared) : shared_(std::move(shared)) {}
  int pid() const;
  // SIGKILL; false when the process is already gone.
  bool kill() const;
  // Waits until the process has ended (reaped or not) or `until` has passed; true when it ended.
  bool wait_ended(std::chrono::steady_clock::time_point until) const;

 private:
  std::shared_ptr<PtyShared> shared_;
};

// The host's side of the terminal: its size. Destroying it hangs the session up as
// closing a terminal window does: SIGHUP (and SIGCONT) to the terminal's foreground
// process group and to the child, which as a shell passes the hang-up on to its jobs; then
// the terminal closes and the output reader ends, even when other processes still hold the
// terminal open. A child still there `hang_up_grace` later is killed by the reader's
// `finish`. Nothing here waits.
class PtyMaster {
 public:
  explicit PtyMaster(std::shared_ptr<PtyShared> shared) : shared_(std::move(shared)) {}
  PtyMaster(const PtyMaster&) = delete;
  PtyMaster& operator=(const PtyMaster&) = delete;
  ~PtyMaster();

  // Sets the size as given; the error text otherwise.
  std::optional<std::string> resize(TermSize size) const;

 private:
  std::shared_ptr<PtyShared> shared_;
};

// A wake-up that any thread raises and the output reader waits for beside the terminal.
// It stays raised until the waiter takes it.
class PtyWake {
 public:
  PtyWake();
  PtyWake(const PtyWake&) = delete;
  PtyWake& operator=(const PtyWake&) = delete;
  ~PtyWake();
  void raise() const;

 private:
  friend class PtyOutput;
  friend class PtyInput;
  int fd_ = -1;
};

// The writer of the terminal's input, owned by one thread. It never blocks on a full
// terminal: it writes what the terminal takes and waits beside it.
class PtyInput {
 public:
  PtyInput(std::shared_ptr<PtyShared> shared, int fd) : shared_(std::move(shared)), fd_(fd) {}
  PtyInput(const PtyInput&) = delete;
  PtyInput& operator=(const PtyInput&) = delete;
  ~PtyInput();

  struct Written {
    std::size_t count = 0;             // 0 when the terminal takes nothing at the moment
    std::optional<std::string> error;  // the write failed
  };
  // Writes as much of `bytes` as the terminal takes now.
  Written write_some(std::string_view bytes);
  // Blocks until `wake` is raised (and takes it) or, with `writable`, until the terminal
  // takes input again; false once the session was hung up or its terminal's other side is
  // closed for good.
  bool wait(const PtyWake& wake, bool writable);

 private:
  std::shared_ptr<PtyShared> shared_;
  int fd_ = -1;
};

// A reader of the terminal's output, owned by one thread.
class PtyOutput {
 public:
  PtyOutput(std::shared_ptr<PtyShared> shared, int fd) : shared_(std::move(shared)), fd_(fd) {}
  PtyOutput(const PtyOutput&) = delete;
  PtyOutput& operator=(const PtyOutput&) = delete;
  ~PtyOutput();

  // Blocks until output is there; returns its length (at most `size`), or 0 once the
  // output has ended: every holder of the terminal's other side has closed it, a read
  // failed, or the master was destroyed. Reaps the child as soon as it exits.
  std::size_t read(char* buffer, std::size_t size);
  // What is waiting to be read now, without blocking (at most `size`); 0 when nothing is,
  // and then `read` tells whether the output has ended.
  std::size_t read_waiting(char* buffer, std::size_t size);
  // Blocks, reading nothing, until `wake` is raised (and takes it); false, and the output
  // has ended, once the master is destroyed meanwhile. Reaps the child as soon as it exits.
  bool wait(const PtyWake& wake);
  // After the end: lets go of the terminal, then waits for the child and reaps it. When the
  // session was hung up, a child that has not ended within the grace is killed first.
  void finish();

 private:
  void reap_if_exited();

  std::shared_ptr<PtyShared> shared_;
  int fd_ = -1;
  bool ended_ = false;
};

struct PtyStart {
  std::unique_ptr<PtyMaster> master;  // null on failure
  std::unique_ptr<PtyOutput> output;
  std::unique_ptr<PtyInput> input;
  std::unique_ptr<PtyChild> child;
  std::string error;  // the reason when `master` is null
};

// Opens a terminal of `launch.size` (taken as it is) and starts the program in it, in a
// session of its own with the terminal as its controlling terminal. A program that cannot
// be started is reported here, before anything is handed back.
PtyStart start_pty(const PtyLaunch& launch);

}  // namespace zk::platform
