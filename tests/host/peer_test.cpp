/*
 * Checks that the user at the far end of a loopback TCP connection is found from the accepted
 * socket, by two lookups that must give the same answers. For each address family a Listener
 * accepts a connection from this process and, when run as root with a "nobody" user present, one
 * from a child that has become that user. The connections stay open while the lookups run; closing
 * the release pipe then lets the child exit and be reaped.
 */
#include "platform/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace zk;

namespace {

// A listener on loopback (IPv4 or IPv6) with a free port.
struct Listener {
  int fd = -1;
  // Zeroed, so bind is given port 0 and the system picks one. getsockname then stores the chosen
  // port here, where connect_client reads it.
  sockaddr_storage addr{};
  socklen_t size = 0;

  explicit Listener(int family) {
    fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (family == AF_INET) {
      auto& a = reinterpret_cast<sockaddr_in&>(addr);
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof a;
    } else {
      auto& a = reinterpret_cast<sockaddr_in6&>(addr);
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      size = sizeof a;
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), size) != 0 || ::listen(fd, 8) != 0) {
      ::close(fd);
      // Marks the listener as unusable for the test and keeps the destructor from closing the
      // descriptor twice.
      fd = -1;
      return;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
  int connect_client() const {
    const int c = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(c, reinterpret_cast<const sockaddr*>(&addr), size) != 0) {
      ::close(c);
      return -1;
    }
    return c;
  }
};

std::optional<uid_t> nobody_uid() {
  const passwd* p = ::getpwnam("nobody");
  if (p == nullptr) return std::nullopt;
  return p->pw_uid;
}

// Connects from a child process running as `uid`; the child holds its end open until
// the returned pipe is closed. Returns the accepted connection.
int connect_as(const Listener& l, uid_t uid, gid_t gid, int& release) {
  int hold[2];
  if (::pipe(hold) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(hold[1]);
    // The group has to change first: once setuid has given up root, setgid to another group would
    // be refused. The exit codes 2 and 3 fail the status check at the end of the test.
    if (::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(2);
    const int c = l.connect_client();
    if (c < 0) ::_exit(3);
    char byte;
    // Returns 0 once the parent closes its write end. The child closed its own copy above, as that
    // copy would keep the pipe open and this read waiting.
    [[maybe_unused]] const ssize_t n = ::read(hold[0], &byte, 1);
    ::_exit(0);
  }
  ::close(hold[0]);
  release = hold[1];
  return ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
}

}  // namespace

TEST(PeerUser, TheSocketTableNamesTheUserAtTheOtherEnd) {
  using Lookup = std::function<std::optional<std::uint32_t>(int)>;
  const std::pair<const char*, Lookup> lookups[] = {
      {"sock_diag first", platform::tcp_peer_user},
      {"text tables", platform::tcp_peer_user_from_table},
  };
  const auto nobody = nobody_uid();
  for (int family : {AF_INET, AF_INET6}) {
    Listener l(family);
    if (l.fd < 0) {
      ASSERT_EQ(family, AF_INET6) << "no IPv4 loopback";
      continue;  // a machine without IPv6 loopback
    }
    // This process's own connection.
    const int mine = l.connect_client();
    ASSERT_GE(mine, 0);
    const int served = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served, 0);

    // Another user's, when the tests may become one.
    int other = -1, release = -1;
    if (::geteuid() == 0 && nobody) other = connect_as(l, *nobody, *nobody, release);

    for (const auto& [name, lookup] : lookups) {
      SCOPED_TRACE(std::string(name) + (family == AF_INET ? " over IPv4" : " over IPv6"));
      EXPECT_EQ(lookup(served), platform::current_user());
      if (other >= 0) {
        EXPECT_EQ(lookup(other), *nobody);
      }
      EXPECT_EQ(lookup(l.fd), std::nullopt);  // a listener has no peer
    }
    // Has to come before the wait loop, because the child exits only after this end is closed.
    if (release >= 0) ::close(release);
    if (other >= 0) ::close(other);
    ::close(served);
    ::close(mine);
    int status = 0;
    while (::wait(&status) > 0) EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Skipping comes last, so the checks on this process's own connection have run in any case.
  if (::geteuid() != 0 || !nobody) GTEST_SKIP() << "another user's connection needs root and a 'nobody' user";
}
