#include "platform/process.h"

#include "platform/posix/spawn_setup.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <set>

namespace zk::platform {
namespace {

std::string system_text(int error) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : "error " + std::to_string(error);
}

bool is_executable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The children of spawn_process not yet reaped. A pid leaves this set before it is reaped,
// under the lock that end_every_child holds, so a pid (and the process group it leads) is
// signalled only while it is still ours.
struct Unreaped {
  std::mutex mutex;
  std::set<pid_t> pids;
};

Unreaped& unreaped() {
  static Unreaped* set = new Unreaped;  // never destroyed: threads may reap during the exit
  return *set;
}

void forget(pid_t pid) {
  std::lock_guard lock(unreaped().mutex);
  unreaped().pids.erase(pid);
}

// Waits (or with `block` false only looks) until `pid` has ended and reaps it. 0 while it
// still runs, `pid` once reaped with its status in `status`, -1 with errno on failure.
pid_t reap(pid_t pid, bool block, int& status) {
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG)) != 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      forget(pid);
      errno = error;
      return -1;
    }
    if (info.si_pid == 0) return 0;
    forget(pid);
    for (;;) {
      const pid_t r = ::waitpid(pid, &status, 0);
      if (r >= 0 || errno != EINTR) return r;
    }
  }
}

int status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

PipeEnd& PipeEnd::operator=(PipeEnd&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

long PipeEnd::read_some(char* buffer, std::size_t size) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool PipeEnd::write_all(std::string_view bytes) {
  if (fd_ < 0) return false;
  // A write to a pipe whose reader has gone raises SIGPIPE, which would end the host:
  // block it on this thread and swallow the one the write leaves pending.
  sigset_t pipe_only, saved;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &saved);
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        const timespec zero{0, 0};
        while (sigtimedwait(&pipe_only, nullptr, &zero) == -1 && errno == EINTR) {
        }
      }
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return ok;
}

void PipeEnd::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Child::~Child() {
  if (pid_ > 0 && !reaped_ && !lost_) {
    ::kill(pid_, SIGKILL);
    std::string ignored;
    wait(ignored);
  }
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_),
      reaped_(other.reaped_),
      lost_(other.lost_),
      in_(std::move(other.in_)),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)) {
  other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    Child dropped(std::move(*this));
    pid_ = other.pid_;
    reaped_ = other.reaped_;
    lost_ = other.lost_;
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    other.pid_ = -1;
  }
  return *this;
}

std::optional<Child::Status> Child::try_wait(std::string& error) {
  if (pid_ <= 0 || lost_) {
    error = system_text(ECHILD);
    return std::nullopt;
  }
  if (reaped_) {
    error = "the child was already waited for";
    return std::nullopt;
  }
  int status = 0;
  const pid_t r = reap(pid_, false, status);
  if (r == 0) return Status{false, 0};
  if (r == pid_) {
    reaped_ = true;
    return Status{true, status_code(status)};
  }
  lost_ = true;
  error = system_text(errno);
  return std::nullopt;
}

std::optional<int> Child::wait(std::string& error) {
  if (pid_ <= 0 || lost_ || reaped_) {
    error = system_text(ECHILD);
    return std::nullopt;
  }
  int status = 0;
  const pid_t r = reap(pid_, true, status);
  if (r == pid_) {
    reaped_ = true;
    return status_code(status);
  }
  lost_ = true;
  error = system_text(errno);
  return std::nullopt;
}

void Child::kill() {
  // Once reaped the pid may belong to someone else: never signal it then.
  if (pid_ > 0 && !reaped_ && !lost_) ::kill(pid_, SIGKILL);
}

void end_every_child() {
  std::lock_guard lock(unreaped().mutex);
  for (const pid_t pid : unreaped().pids) {
    ::killpg(pid, SIGKILL);
    ::kill(pid, SIGKILL);  // also when it has left its group
  }
}

std::optional<std::string> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string program(name);
  if (program.find('/') != std::string::npos) return program;
  std::string path;
  if (const char* env = std::getenv("PATH")) {
    path = env;
  } else {
    path = default_search_path();
  }
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find(':', start);
    std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + program;
    if (is_executable_file(candidate)) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

SpawnOutcome spawn_process(const ProcessSpec& spec) {
  SpawnOutcome outcome;
  std::optional<std::string> path = find_program(spec.program);
  if (!path) {
    outcome.error = system_text(ENOENT);
    return outcome;
  }
  // The child changes folder before it starts the program: a relative path must keep
  // meaning what it means here.
  if ((*path)[0] != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here) != nullptr) *path = std::string(here) + "/" + *path;
  }

  // Host ends stay close-on-exec; the child's ends are dup'ed onto 0, 1 and 2.
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {in_pipe, out_pipe, err_pipe}) {
      for (int i = 0; i < 2; ++i) {
        if (p[i] >= 0) ::close(p[i]);
        p[i] = -1;
      }
    }
  };
  auto make_pipe = [&](Stream s, int* p) { return s != Stream::pipe || ::pipe2(p, O_CLOEXEC) == 0; };
  if (!make_pipe(spec.in, in_pipe) || !make_pipe(spec.out, out_pipe) || !make_pipe(spec.err, err_pipe)) {
    outcome.error = system_text(errno);
    close_all();
    return outcome;
  }

  SpawnSetup setup;
  if (const int rc = setup.status(); rc != 0) {
    outcome.error = system_text(rc);
    close_all();
    return outcome;
  }
  auto& fa = setup.actions;
  if (spec.in == Stream::pipe) {
    posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  } else {
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  }
  if (spec.out == Stream::pipe) {
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  }
  if (spec.err == Stream::pipe) {
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  if (!spec.cwd.empty() && is_folder(spec.cwd)) posix_spawn_file_actions_addchdir_np(&fa, spec.cwd.c_str());
  // Whatever else the host has open (sockets, terminals of other sessions) stays out.
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);

  // A group of its own, so that the host's end can take along what the child started.
  setup.reset_signals(POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&setup.attr, 0);

  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const std::string& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const std::vector<std::string> env = inherited_environment();
  std::vector<char*> envp = null_terminated(env);

  pid_t pid = -1;
  int rc = 0;
  {
    // Counted from the start: the host's end must not miss a child that has just started.
    std::lock_guard lock(unreaped().mutex);
    rc = ::posix_spawn(&pid, path->c_str(), &fa, &setup.attr, argv.data(), envp.data());
    if (rc == 0) unreaped().pids.insert(pid);
  }
  if (rc != 0) {
    outcome.error = system_text(rc);
    close_all();
    return outcome;
  }

  Child child;
  child.pid_ = pid;
  if (spec.in == Stream::pipe) {
    ::close(in_pipe[0]);
    child.in_ = PipeEnd(in_pipe[1]);
  }
  if (spec.out == Stream::pipe) {
    ::close(out_pipe[1]);
    child.out_ = PipeEnd(out_pipe[0]);
  }
  if (spec.err == Stream::pipe) {
    ::close(err_pipe[1]);
    child.err_ = PipeEnd(err_pipe[0]);
  }
  outcome.child = std::move(child);
  return outcome;
}

}  // namespace zk::platform
