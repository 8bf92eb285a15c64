// The single-instance guard with real processes: this test program, started again with
// ZK_GUARD_ROLE set, plays the other copy.
#include "shell/single_instance.h"
#include "support/test_env.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>

extern char** environ;

namespace zk::shell {
namespace {

// Kept apart from the 98 and 99 of start_copy and the -1 of wait_exit, so a failed comparison
// shows which step went wrong.
constexpr int exit_handed_over = 0;
constexpr int exit_became_primary = 10;
constexpr int exit_failed = 11;

// The other copy: acquire, report the outcome as the exit status. "hold" stays primary
// until it is killed.
[[maybe_unused]] const int child_role = [] {
  // This initialiser runs before main. Without the variable it returns at once and the tests run
  // as usual; with it, the paths below end in _Exit or pause, so the copy doesn't get as far as
  // running tests.
  const char* role = std::getenv("ZK_GUARD_ROLE");
  if (role == nullptr) return 0;
  const char* path = std::getenv("ZK_GUARD_SOCKET");
  // Spaces, a comma and a two-byte UTF-8 character show whether the argument boundaries and bytes
  // survive the handover.
  Handover mine{{"--open", "a folder, with commas", "\xc3\xa9"}, ""};
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) != nullptr) mine.cwd = cwd;
  InstanceResult r = acquire_instance(path, mine);
  if (r.handed_over) std::_Exit(exit_handed_over);
  if (!r.guard) std::_Exit(exit_failed);
  if (std::string(role) == "hold") {
    // Serving starts before "ready" is written, because the parent launches the next copy as soon
    // as it has read that line.
    r.guard->serve([](Handover) {});
    [[maybe_unused]] const ssize_t n = ::write(1, "ready\n", 6);
    for (;;) ::pause();
  }
  // _Exit runs no destructors, so this copy ends with its guard still held.
  std::_Exit(exit_became_primary);
}();

std::string self_path() {
  char buffer[4096];
  // readlink adds no terminating zero, so the string is built from the returned length; a failure
  // gives an empty path.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Starts this program as the other copy in `cwd`; returns its pid.
pid_t start_copy(const std::string& role, const std::string& socket, const std::string& cwd, int* out_fd = nullptr) {
  int pipe_fds[2] = {-1, -1};
  // The pipe is made before the fork so that both processes hold its ends; callers that pass no
  // out_fd leave the copy's output alone.
  if (out_fd != nullptr) {
    EXPECT_EQ(::pipe(pipe_fds), 0);
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (out_fd != nullptr) {
      ::dup2(pipe_fds[1], 1);
      ::close(pipe_fds[0]);
    }
    // The working folder survives exec, so the getcwd in child_role reports `cwd` as the folder to
    // hand over.
    if (::chdir(cwd.c_str()) != 0) std::_Exit(99);
    ::setenv("ZK_GUARD_ROLE", role.c_str(), 1);
    ::setenv("ZK_GUARD_SOCKET", socket.c_str(), 1);
    // The role variable takes effect before the program looks at its arguments. Should it ever
    // not, the list flag makes the copy print test names instead of running the tests and starting
    // more copies.
    const std::string self = self_path();
    ::execl(self.c_str(), self.c_str(), "--gtest_list_tests", static_cast<char*>(nullptr));
    std::_Exit(98);
  }
  // With the parent's write end closed, a read ends when the copy dies instead of blocking for
  // good.
  if (out_fd != nullptr) {
    ::close(pipe_fds[1]);
    *out_fd = pipe_fds[0];
  }
  return pid;
}

// Waits for the process and reaps it. Death by a signal gives -1, which matches none of the exit
// constants.
int wait_exit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class InstanceGuardTest : public test::TempHome {
 protected:
  std::string socket() const { return instance_socket_path("dev.zelkwall.test"); }
};

TEST_F(InstanceGuardTest, SocketLivesInTheRuntimeFolder) {
  EXPECT_EQ(socket(), runtime + "/dev.zelkwall.test.sock");
}

// Without a runtime folder the files go into a folder of the user's own in the shared
// temporary folder: created 0700, refused when someone else made it or may write in it.
TEST_F(InstanceGuardTest, WithoutARuntimeFolderOnlyAPrivateFolderOfTheUsersOwnServes) {
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string dir = tmp + "/dev.zelkwall.test-" + std::to_string(::geteuid());
  auto mode_of = [](const std::string& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
  };
  std::string error;
  EXPECT_EQ(instance_socket_path("dev.zelkwall.test", &error), dir + "/dev.zelkwall.test.sock");
  EXPECT_EQ(error, "");
  EXPECT_EQ(mode_of(dir), 0700u);
  ::chmod(dir.c_str(), 0755);  // ours and only readable by others: narrowed
  EXPECT_EQ(instance_socket_path("dev.zelkwall.test", &error), dir + "/dev.zelkwall.test.sock");
  EXPECT_EQ(mode_of(dir), 0700u);

  struct Case {
    const char* name;
    std::function<void()> make;
    const char* says;
  };
  const Case cases[] = {
      {"another user's folder", [&] { ::mkdir(dir.c_str(), 0700), ::chown(dir.c_str(), 54321, 54321); },
       "belongs to another user (uid 54321)"},
      {"ours, but others may write", [&] { ::mkdir(dir.c_str(), 0700), ::chmod(dir.c_str(), 0777); },
       "others may write in " /* + dir */},
      {"ours, group may write", [&] { ::mkdir(dir.c_str(), 0700), ::chmod(dir.c_str(), 0770); }, "(mode 0770)"},
      {"a link to a folder of ours", [&] { ::symlink(tmp.c_str(), dir.c_str()); }, "is not a folder"},
      {"a file", [&] { test::write_file(dir, "x"); }, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir);
    c.make();
    error.clear();
    EXPECT_EQ(instance_socket_path("dev.zelkwall.test", &error), "");
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_NE(error.find(dir), std::string::npos) << error;
  }
}

// A folder that another user can reach, for the tests that play that user.
class ForeignPeerTest : public InstanceGuardTest {
 protected:
  void SetUp() override {
    InstanceGuardTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    // Under the system's own temporary folder: the private home's is closed to other users.
    char pattern[] = "/tmp/zk-peer-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    shared = pattern;
    ::chmod(shared.c_str(), 0777);
    path = shared + "/dev.zelkwall.test.sock";
  }
  void TearDown() override {
    if (!shared.empty()) std::filesystem::remove_all(shared);
    InstanceGuardTest::TearDown();
  }
  // Forks a child that runs `body` as another user; its exit status is body's result.
  static pid_t as_other_user(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(54321) != 0 || ::setuid(54321) != 0) std::_Exit(97);
      std::_Exit(body());
    }
    return pid;
  }
  std::string shared;
  std::string path;
};

// Another user's copy holds the lock and listens: this copy hands it nothing (not even the
// folder it started in) and says why.
TEST_F(ForeignPeerTest, NothingIsHandedToAPeerOfAnotherUser) {
  int ready[2];
  int heard[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(heard), 0);
  const std::string lock = path + ".lock";
  const pid_t other = as_other_user([&]() -> int {
    const int lock_fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0644);
    if (lock_fd < 0 || ::flock(lock_fd, LOCK_EX) != 0) return 1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) return 2;
    [[maybe_unused]] ssize_t n = ::write(ready[1], "r", 1);
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      char buffer[256];
      const ssize_t got = ::read(c, buffer, sizeof buffer);
      if (got > 0) n = ::write(heard[1], buffer, static_cast<std::size_t>(got));
      ::close(c);
    }
  });
  ::close(ready[1]);
  ::close(heard[1]);
  char r = 0;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);

  Handover mine{{}, "/the/secret/start/folder"};
  InstanceResult result = acquire_instance(path, mine);
  EXPECT_FALSE(result.handed_over);
  EXPECT_FALSE(result.guard);
  EXPECT_EQ(result.error, "the copy listening on " + path + " runs as another user");
  ::kill(other, SIGKILL);
  wait_exit(other);
  char buffer[256];
  EXPECT_EQ(::read(heard[0], buffer, sizeof buffer), 0) << "the other user heard from us";
  ::close(ready[0]);
  ::close(heard[0]);
}

// The running copy closes another user's connection unread: its hand-over does nothing.
TEST_F(ForeignPeerTest, TheRunningCopyServesNoOtherUser) {
  InstanceResult first = acquire_instance(path, Handover{});
  ASSERT_TRUE(first.guard) << first.error;
  ::chmod(path.c_str(), 0777);
  std::atomic<int> handed{0};
  first.guard->serve([&](Handover) { ++handed; });
  const std::string line = "{\"args\":[],\"cwd\":\"/x\"}\n";
  const pid_t other = as_other_user([&]() -> int {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 2;
    [[maybe_unused]] const ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    char answer[8];
    return ::read(fd, answer, sizeof answer) <= 0 ? 0 : 3;  // closed, without "ok"
  });
  EXPECT_EQ(wait_exit(other), 0);
  // A copy of our own is still served afterwards.
  EXPECT_EQ(wait_exit(start_copy("second", path, tmp)), exit_handed_over);
  EXPECT_EQ(handed.load(), 1);
}

// Idle connections (each would have held the guard for its full deadline, one after the
// other) do not delay a later copy's hand-over.
TEST_F(InstanceGuardTest, IdleClientsHoldUpNoHandOver) {
  InstanceResult first = acquire_instance(socket(), Handover{});
  ASSERT_TRUE(first.guard) << first.error;
  std::mutex mutex;
  std::condition_variable changed;
  int handed = 0;
  first.guard->serve([&](Handover) {
    std::lock_guard lock(mutex);
    ++handed;
    changed.notify_all();
  });
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socket().c_str(), socket().size() + 1);
  std::vector<int> idle;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    idle.push_back(fd);
  }
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(wait_exit(start_copy("second", socket(), tmp)), exit_handed_over);
  const auto took = std::chrono::steady_clock::now() - started;
  // One after the other the eight would have taken 16 s.
  EXPECT_LT(took, std::chrono::seconds(6));
  std::unique_lock lock(mutex);
  EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return handed == 1; }));
  for (int fd : idle) ::close(fd);
}

TEST_F(InstanceGuardTest, LaterCopyHandsOverItsArgumentsAndFolderAndEnds) {
  InstanceResult first = acquire_instance(socket(), Handover{});
  ASSERT_TRUE(first.guard) << first.error;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Handover> got;
  // The callback and the waiting test share `got`, so both touch it under the mutex.
  first.guard->serve([&](Handover h) {
    std::lock_guard lock(mutex);
    got.push_back(std::move(h));
    changed.notify_all();
  });

  const std::string folder = tmp + "/work dir";
  std::filesystem::create_directories(folder);
  // The copies run one after the other, and the exit status shows that each saw a running
  // instance.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(wait_exit(start_copy("second", socket(), folder)), exit_handed_over);

  std::unique_lock lock(mutex);
  // The predicate is also tested before the first wait, so handovers that came in earlier are
  // counted.
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return got.size() == 2; }));
  EXPECT_EQ(got[0].args, (std::vector<std::string>{"--open", "a folder, with commas", "\xc3\xa9"}));
  EXPECT_EQ(got[0].cwd, folder);
}

TEST_F(InstanceGuardTest, CopyAfterTheRunningOneEndedOrCrashedRunsItself) {
  // A copy that ends normally: the next one becomes the running copy.
  {
    // The inner scope destroys the guard, which has to free the socket for the copy started below.
    InstanceResult first = acquire_instance(socket(), Handover{});
    ASSERT_TRUE(first.guard) << first.error;
  }
  EXPECT_EQ(wait_exit(start_copy("second", socket(), tmp)), exit_became_primary);

  // A copy killed outright leaves its socket file behind; it does not block the next start.
  int out = -1;
  const pid_t holder = start_copy("hold", socket(), tmp, &out);
  char ready[6] = {};
  // Blocks until the holder is serving; "ready\n" is six bytes, read without a terminator.
  ASSERT_EQ(::read(out, ready, sizeof ready), 6);
  ::close(out);
  EXPECT_EQ(wait_exit(start_copy("second", socket(), tmp)), exit_handed_over);
  ::kill(holder, SIGKILL);
  // kill returns before the process is gone, so reap it first; the acquire below must meet a dead
  // holder.
  wait_exit(holder);
  EXPECT_TRUE(test::file_exists(socket()));
  InstanceResult next = acquire_instance(socket(), Handover{});
  EXPECT_TRUE(next.guard) << next.error;
  EXPECT_FALSE(next.handed_over);
}

}  // namespace
}  // namespace zk::shell
