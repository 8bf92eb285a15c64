#include "platform/pty.h"

#include "platform/posix/spawn_setup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace zk::platform {

// One terminal and its child. The master side holds `master_fd` and the write end of the
// hang-up pipe; the reader holds a duplicate of the master and the read end; the child's
// pidfd lives as long as any of them.
struct PtyShared {
  int master_fd = -1;
  int hangup_write = -1;
  int hangup_read = -1;
  int pidfd = -1;
  pid_t pid = -1;
  std::atomic<bool> hung_up{false};  // the master was destroyed
  // When a hung-up child that is still there gets killed (steady clock, nanoseconds).
  std::atomic<std::int64_t> kill_at_ns{0};
  std::atomic<bool> reaped{false};

  PtyShared() = default;
  PtyShared(const PtyShared&) = delete;
  PtyShared& operator=(const PtyShared&) = delete;
  ~PtyShared() {
    for (int fd : {master_fd, hangup_write, hangup_read, pidfd}) {
      if (fd >= 0) ::close(fd);
    }
  }
};

namespace {

// Through the system calls: the C library's declarations are not usable from C++ here.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)); }
int signal_pidfd(int pidfd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0u)); }

// Waits until the process behind `pidfd` has ended or `until` has passed; true when it ended.
bool wait_pidfd(int pidfd, std::chrono::steady_clock::time_point until) {
  if (pidfd < 0) return true;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    pollfd p{pidfd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return true;  // nothing left to wait on
  }
}

std::string os_error_text(int error) {
  return std::error_code(error, std::generic_category()).message() + " (os error " + std::to_string(error) + ")";
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The host's environment overlaid by `env`, pair by pair: a later pair replaces an earlier
// variable of the same name.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& env) {
  std::vector<std::string> out = inherited_environment();
  for (const auto& [name, value] : env) {
    const std::string prefix = name + "=";
    bool replaced = false;
    for (auto& entry : out) {
      if (entry.compare(0, prefix.size(), prefix) == 0) {
        entry = prefix + value;
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(prefix + value);
  }
  return out;
}

std::string lookup_variable(const std::vector<std::string>& env, std::string_view name, bool& found) {
  found = false;
  for (const auto& entry : env) {
    if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=') {
      found = true;
      return entry.substr(name.size() + 1);
    }
  }
  return {};
}

// A bare name is looked up in the child's PATH (the system's default path when it has
// none): the first executable file wins; failing that, the first file of that name (so
// that starting it reports why it cannot run). A bare name found nowhere is not started
// at all: handed on as it is, it would name a file in the tile's own folder.
std::optional<std::string> resolve_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.find('/') != std::string::npos) return program;
  if (program.empty()) return std::nullopt;
  bool has_path = false;
  std::string path = lookup_variable(env, "PATH", has_path);
  if (!has_path) path = default_search_path();
  std::string first_existing;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + (folder.back() == '/' ? "" : "/") + program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        if (first_existing.empty()) first_existing = candidate;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (first_existing.empty()) return std::nullopt;
  return first_existing;
}

std::string host_working_folder() {
  std::vector<char> buffer(4096);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The command line as a person reads it: items that need it in double quotes.
std::string command_line_text(const std::string& program, const std::vector<std::string>& args) {
  auto item = [](const std::string& s) {
    if (!s.empty() && s.find_first_of(" \t\n\"\\'") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  };
  std::string line = item(program);
  for (const auto& a : args) line += " " + item(a);
  return line;
}

std::optional<std::string> set_size(int fd, TermSize size) {
  winsize ws{};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  if (::ioctl(fd, TIOCSWINSZ, &ws) != 0) {
    return "failed to resize terminal to " + std::to_string(size.cols) + "x" + std::to_string(size.rows) + ": " +
           os_error_text(errno);
  }
  return std::nullopt;
}

// Starts the child with the terminal's other side as its standard streams and controlling
// terminal (it opens the terminal as leader of a new session). posix_spawn reports a
// failed chdir or exec as its result, so no half-started child is ever handed back.
int spawn_child(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& folder, const char* terminal, pid_t& pid) {
  SpawnSetup s;
  int rc = s.status();
  if (rc != 0 || (rc = s.reset_signals(POSIX_SPAWN_SETSID)) != 0) return rc;
  if (!folder.empty() && (rc = posix_spawn_file_actions_addchdir_np(&s.actions, folder.c_str())) != 0) return rc;
  if ((rc = posix_spawn_file_actions_addopen(&s.actions, 0, terminal, O_RDWR, 0)) != 0 ||
      (rc = posix_spawn_file_actions_adddup2(&s.actions, 0, 1)) != 0 ||
      (rc = posix_spawn_file_actions_adddup2(&s.actions, 0, 2)) != 0 ||
      (rc = posix_spawn_file_actions_addclosefrom_np(&s.actions, 3)) != 0) {
    return rc;
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp = null_terminated(env);
  return posix_spawn(&pid, path.c_str(), &s.actions, &s.attr, argv.data(), envp.data());
}

bool holds_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

int PtyChild::pid() const { return shared_->pid; }

bool PtyChild::kill() const { return signal_pidfd(shared_->pidfd, SIGKILL) == 0; }

bool PtyChild::wait_ended(std::chrono::steady_clock::time_point until) const {
  return wait_pidfd(shared_->pidfd, until);
}

PtyMaster::~PtyMaster() {
  // The hang-up, as the kernel gives it when a terminal goes away, but while the terminal
  // is still open: the foreground job (a program the shell runs) and the shell itself.
  // The shell then hangs up its other jobs; one started with nohup ignores it. Each gets
  // one SIGHUP only: a shell that gets a second one while it handles the first ends at
  // once, before it has hung up its jobs.
  const pid_t foreground = ::tcgetpgrp(shared_->master_fd);
  if (foreground > 0 && foreground != ::getpgrp()) {
    ::killpg(foreground, SIGHUP);
    ::killpg(foreground, SIGCONT);
  }
  if (foreground != shared_->pid) {  // else the group's signal has reached the child
    signal_pidfd(shared_->pidfd, SIGHUP);
    signal_pidfd(shared_->pidfd, SIGCONT);
  }
  const auto kill_at = std::chrono::steady_clock::now() + hang_up_grace;
  shared_->kill_at_ns.store(std::chrono::duration_cast<std::chrono::nanoseconds>(kill_at.time_since_epoch()).count());
  // The flag next: the reader checks it after every wake-up, and the pipe's closing wakes it.
  shared_->hung_up.store(true, std::memory_order_release);
  close_fd(shared_->hangup_write);
  close_fd(shared_->master_fd);
}

std::optional<std::string> PtyMaster::resize(TermSize size) const { return set_size(shared_->master_fd, size); }

PtyWake::PtyWake() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

PtyWake::~PtyWake() { close_fd(fd_); }

void PtyWake::raise() const {
  const std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

PtyInput::~PtyInput() { close_fd(fd_); }

PtyInput::Written PtyInput::write_some(std::string_view bytes) {
  // The descriptor shares the master's non-blocking file description.
  for (;;) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n >= 0) return {static_cast<std::size_t>(n), std::nullopt};
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return {};
    return {0, os_error_text(errno)};
  }
}

bool PtyInput::wait(const PtyWake& wake, bool writable) {
  for (;;) {
    if (shared_->hung_up.load(std::memory_order_acquire)) return false;
    pollfd watch[3] = {{wake.fd_, POLLIN, 0}, {shared_->hangup_read, POLLIN, 0}, {writable ? fd_ : -1, POLLOUT, 0}};
    if (::poll(watch, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (watch[1].revents != 0) return false;
    if (watch[0].revents != 0) {
      std::uint64_t count = 0;
      while (::read(wake.fd_, &count, sizeof count) < 0 && errno == EINTR) {
      }
      return true;
    }
    if ((watch[2].revents & POLLOUT) != 0) return true;
    // No program holds the terminal any more: nothing will ever take the input.
    if ((watch[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return false;
  }
}

PtyOutput::~PtyOutput() { close_fd(fd_); }

void PtyOutput::reap_if_exited() {
  if (shared_->reaped.load()) return;
  int status = 0;
  const pid_t r = ::waitpid(shared_->pid, &status, WNOHANG);
  if (r == shared_->pid || (r < 0 && errno == ECHILD)) shared_->reaped.store(true);
}

std::size_t PtyOutput::read(char* buffer, std::size_t size) {
  while (!ended_) {
    if (shared_->hung_up.load(std::memory_order_acquire)) break;
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd watch[3] = {{fd_, POLLIN, 0},
                         {shared_->hangup_read, POLLIN, 0},
                         {shared_->reaped.load() ? -1 : shared_->pidfd, POLLIN, 0}};
      if (::poll(watch, 3, -1) < 0 && errno != EINTR) break;
      if (watch[2].revents != 0) reap_if_exited();
      continue;
    }
    break;  // end of file, EIO once the other side has closed, or a failure
  }
  ended_ = true;
  return 0;
}

std::size_t PtyOutput::read_waiting(char* buffer, std::size_t size) {
  if (ended_ || shared_->hung_up.load(std::memory_order_acquire)) return 0;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) return static_cast<std::size_t>(n);
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

bool PtyOutput::wait(const PtyWake& wake) {
  while (!ended_) {
    if (shared_->hung_up.load(std::memory_order_acquire)) break;
    pollfd watch[3] = {{wake.fd_, POLLIN, 0},
                       {shared_->hangup_read, POLLIN, 0},
                       {shared_->reaped.load() ? -1 : shared_->pidfd, POLLIN, 0}};
    if (::poll(watch, 3, -1) < 0 && errno != EINTR) break;
    if (watch[2].revents != 0) reap_if_exited();
    if (watch[1].revents != 0) continue;  // the hang-up, seen at the top
    if (watch[0].revents != 0) {
      std::uint64_t count = 0;
      while (::read(wake.fd_, &count, sizeof count) < 0 && errno == EINTR) {
      }
      return true;
    }
  }
  ended_ = true;
  return false;
}

void PtyOutput::finish() {
  ended_ = true;
  // A hung-up child gets its grace while this end still holds the terminal open: closing
  // it would hang the terminal up once more and send the shell a second SIGHUP.
  if (shared_->hung_up.load(std::memory_order_acquire) && !shared_->reaped.load()) {
    const std::chrono::steady_clock::time_point kill_at{std::chrono::nanoseconds(shared_->kill_at_ns.load())};
    if (!wait_pidfd(shared_->pidfd, kill_at)) signal_pidfd(shared_->pidfd, SIGKILL);
  }
  // With the master gone too, this hangs the terminal up for whatever still holds it.
  close_fd(fd_);
  while (!shared_->reaped.load()) {
    int status = 0;
    const pid_t r = ::waitpid(shared_->pid, &status, 0);
    if (r < 0 && errno == EINTR) continue;
    shared_->reaped.store(true);
  }
}

PtyStart start_pty(const PtyLaunch& launch) {
  PtyStart out;
  if (holds_nul(launch.program)) {
    out.error = "invalid encoding for program " + launch.program.substr(0, launch.program.find('\0'));
    return out;
  }
  for (const auto& [name, value] : launch.env) {
    if (holds_nul(name) || holds_nul(value)) {
      out.error = "invalid encoding for environment variable " + name.substr(0, name.find('\0'));
      return out;
    }
  }

  const std::vector<std::string> env = child_environment(launch.env);
  const std::optional<std::string> resolved = resolve_program(launch.program, env);
  const std::string path = resolved.value_or(launch.program);
  std::string folder;
  if (is_folder(launch.cwd)) {
    folder = launch.cwd;
  } else {
    bool has_home = false;
    const std::string home = lookup_variable(env, "HOME", has_home);
    if (has_home && is_folder(home)) folder = home;
  }

  auto shared = std::make_shared<PtyShared>();
  shared->master_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (shared->master_fd < 0) {
    out.error = "failed to open a pseudo terminal: " + os_error_text(errno);
    return out;
  }
  char terminal[128];
  if (::grantpt(shared->master_fd) != 0 || ::unlockpt(shared->master_fd) != 0 ||
      ::ptsname_r(shared->master_fd, terminal, sizeof terminal) != 0) {
    out.error = "failed to open a pseudo terminal: " + os_error_text(errno);
    return out;
  }
  termios modes{};
  if (::tcgetattr(shared->master_fd, &modes) == 0) {
    modes.c_iflag |= IUTF8;  // the page types UTF-8: erase whole characters
    ::tcsetattr(shared->master_fd, TCSANOW, &modes);
  }
  if (auto error = set_size(shared->master_fd, launch.size)) {
    out.error = *error;
    return out;
  }
  int hangup[2];
  if (::pipe2(hangup, O_CLOEXEC) != 0) {
    out.error = "failed to create a pipe: " + os_error_text(errno);
    return out;
  }
  shared->hangup_read = hangup[0];
  shared->hangup_write = hangup[1];

  // The reader's and the writer's own descriptors; all share one non-blocking file description.
  const int flags = ::fcntl(shared->master_fd, F_GETFL);
  if (flags < 0 || ::fcntl(shared->master_fd, F_SETFL, flags | O_NONBLOCK) != 0) {
    out.error = "failed to set up the pseudo terminal: " + os_error_text(errno);
    return out;
  }
  const int reader_fd = ::fcntl(shared->master_fd, F_DUPFD_CLOEXEC, 0);
  if (reader_fd < 0) {
    out.error = "failed to set up the pseudo terminal: " + os_error_text(errno);
    return out;
  }
  auto output = std::make_unique<PtyOutput>(shared, reader_fd);
  const int writer_fd = ::fcntl(shared->master_fd, F_DUPFD_CLOEXEC, 0);
  if (writer_fd < 0) {
    out.error = "failed to set up the pseudo terminal: " + os_error_text(errno);
    return out;
  }
  auto input = std::make_unique<PtyInput>(shared, writer_fd);

  pid_t pid = -1;
  if (const int rc = resolved ? spawn_child(path, launch.args, env, folder, terminal, pid) : ENOENT; rc != 0) {
    out.error = "exec `" + command_line_text(path, launch.args) + "` in cwd `" +
                (folder.empty() ? host_working_folder() : folder) + "` failed: " + os_error_text(rc);
    return out;
  }
  shared->pid = pid;
  shared->pidfd = open_pidfd(pid);
  if (shared->pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.error = "pidfd_open failed: " + os_error_text(error);
    return out;
  }

  out.output = std::move(output);
  out.input = std::move(input);
  out.child = std::make_unique<PtyChild>(shared);
  out.master = std::make_unique<PtyMaster>(std::move(shared));
  return out;
}

}  // namespace zk::platform
