/*
 * Checks which port start_hook_server ends up on when some are in use, with real sockets on
 * 127.0.0.1. occupy_block fills a run of ports with Occupied objects, the test starts the server
 * on that run, and hook_port tells which port it got. The ports stay taken only while the vector
 * of Occupied objects lives, so the tests that need them keep it in scope across the server start.
 */
#include "hook/hook.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace zk;

namespace {

// Holds a loopback port the way another program would: bound and listening.
class Occupied {
 public:
  // A failed socket, bind or listen leaves fd_ at -1 and throws nothing, so callers must ask
  // held().
  explicit Occupied(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Occupied() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor; a copy would close it a second time.
  Occupied(const Occupied&) = delete;
  Occupied& operator=(const Occupied&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Takes `count` consecutive ports outside the real range; the first port is returned.
std::uint16_t occupy_block(unsigned count, std::vector<std::unique_ptr<Occupied>>& held) {
  std::random_device rd;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Ports kept from a failed attempt are released before a new base from 20000 to 29999 is
    // drawn.
    held.clear();
    const auto base = static_cast<std::uint16_t>(20000 + rd() % 10000);
    for (unsigned i = 0; i < count; ++i) {
      held.push_back(std::make_unique<Occupied>(static_cast<std::uint16_t>(base + i)));
      if (!held.back()->held()) break;
    }
    // The size alone is not enough: when the last port fails, the vector is full but its last
    // entry holds nothing. count must be at least 1 for back() to be valid.
    if (held.size() == count && held.back()->held()) return base;
  }
  held.clear();
  return 0;
}

// The backlog of a listening socket, as the system reports it (Send-Q of `ss -ltn`).
int listen_backlog(std::uint16_t port) {
  const std::string command = "ss -Hltn 'sport = :" + std::to_string(port) + "' 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return -1;
  char state[32] = {0};
  int recv_q = -1, send_q = -1;
  const int got = std::fscanf(p, "%31s %d %d", state, &recv_q, &send_q);
  ::pclose(p);
  // -1 also covers a system without ss; the caller then leaves out the backlog check.
  return got == 3 ? send_q : -1;
}

}  // namespace

TEST(HookPort, ATakenPortIsSkippedForTheNextOne) {
  std::vector<std::unique_ptr<Occupied>> held;
  const std::uint16_t base = occupy_block(1, held);
  ASSERT_NE(base, 0) << "no free port to occupy";
  // The range is base to base + 9, and base itself is held.
  HookStart started = start_hook_server(base, 10);
  ASSERT_TRUE(started.hook) << started.error;
  EXPECT_TRUE(started.error.empty());
  const std::uint16_t port = hook_port(*started.hook);
  EXPECT_GT(port, base);
  EXPECT_LT(port, base + 10);
  if (const int backlog = listen_backlog(port); backlog >= 0) {
    EXPECT_EQ(backlog, 128);
  }
}

TEST(HookPort, NoFreePortReportsTheLastError) {
  std::vector<std::unique_ptr<Occupied>> held;
  const std::uint16_t base = occupy_block(3, held);
  ASSERT_NE(base, 0) << "no free ports to occupy";
  HookStart started = start_hook_server(base, 3);
  EXPECT_FALSE(started.hook);
  EXPECT_EQ(started.error, "Address already in use");
}

TEST(HookPort, TheDefaultRangeIsTheRealOne) {
  HookStart started = start_hook_server();
  if (!started.hook) GTEST_SKIP() << "ports 7790-7799 are all in use: " << started.error;
  EXPECT_GE(hook_port(*started.hook), 7790);
  EXPECT_LE(hook_port(*started.hook), 7799);
}
