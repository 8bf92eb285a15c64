// Short-lived child processes with piped standard streams.
//
// A child is started from an argument vector (no shell in between), in a working folder
// or the host's own, with each standard stream either piped to the host or the null
// device, as the leader of a process group of its own. While the host runs, only the direct
// child is ever signalled and whatever it starts is left alone; when the host ends,
// `end_every_child` ends every child not yet waited for together with its group.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk::platform {

// One end of a pipe, owned; closed when dropped.
class PipeEnd {
 public:
  PipeEnd() = default;
  explicit PipeEnd(int fd) : fd_(fd) {}
  ~PipeEnd() { close(); }
  PipeEnd(PipeEnd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  PipeEnd& operator=(PipeEnd&& other) noexcept;
  PipeEnd(const PipeEnd&) = delete;
  PipeEnd& operator=(const PipeEnd&) = delete;

  bool is_open() const { return fd_ >= 0; }
  // Bytes read into `buffer` (interrupted reads are retried); 0 at the end, -1 on error.
  long read_some(char* buffer, std::size_t size);
  // Writes all of `bytes`, retrying interrupted writes; false when the other end is gone
  // or the write fails. Never raises SIGPIPE.
  bool write_all(std::string_view bytes);
  void close();
  int native() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class Stream { null, pipe };

struct SpawnOutcome;
struct ProcessSpec;
SpawnOutcome spawn_process(const ProcessSpec& spec);

struct ProcessSpec {
  std::string program;             // a path, or a bare name looked up in PATH
  std::vector<std::string> args;   // the arguments after the program itself
  std::string cwd;                 // used only when it names an existing folder
  Stream in = Stream::null;
  Stream out = Stream::pipe;
  Stream err = Stream::null;
};

// A started child. Dropping it does not stop the child; a child that has not been
// waited for is killed and reaped then, so that none is left a zombie.
class Child {
 public:
  Child() = default;
  ~Child();
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // The host's ends of the piped streams (closed ends when not piped or already taken).
  PipeEnd take_stdin() { return std::move(in_); }
  PipeEnd take_stdout() { return std::move(out_); }
  PipeEnd take_stderr() { return std::move(err_); }

  struct Status {
    bool exited = false;  // false while still running
    int code = 0;         // exit code; 128 + signal number when a signal ended it
  };
  // Asks without blocking whether the child has ended (and reaps it when it has);
  // nullopt with `error` set when the system cannot tell.
  std::optional<Status> try_wait(std::string& error);
  // Waits for the end without a limit; nullopt with `error` set on failure.
  std::optional<int> wait(std::string& error);
  // Sends SIGKILL to the child; an already ended child is not an error.
  void kill();

  int pid() const { return pid_; }

 private:
  friend SpawnOutcome spawn_process(const ProcessSpec& spec);
  int pid_ = -1;
  bool reaped_ = false;  // waited for: the pid is no longer ours
  bool lost_ = false;    // the system could not tell its state: never signal the pid again
  PipeEnd in_, out_, err_;
};

struct SpawnOutcome {
  std::optional<Child> child;
  std::string error;  // the system's description when the start failed
};

SpawnOutcome spawn_process(const ProcessSpec& spec);

// Sends SIGKILL to every child of spawn_process that has not been waited for and to its
// process group (what it started and did not move elsewhere); for the host's shut-down.
// Does not wait: each child's owner still reaps it.
void end_every_child();

// The first executable regular file named `name` in the folders of PATH (an empty entry
// means the working folder); a name that holds a "/" is taken as a path as it is.
std::optional<std::string> find_program(std::string_view name);

}  // namespace zk::platform
