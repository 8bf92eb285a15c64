#include "platform/socket_loop.h"

#include "platform/peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace zk::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t listener_key = 0;
constexpr std::uint64_t wake_key = 1;
constexpr int events_per_wait = 64;

std::string system_text(int error) {
  char buffer[256];
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : "error " + std::to_string(error);
}

// epoll's time-out for a deadline: -1 (none) for max(), rounded up so as not to wake early.
int wait_ms(Clock::time_point deadline, Clock::time_point now) {
  if (deadline == Clock::time_point::max()) return -1;
  if (deadline <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

}  // namespace

struct SocketLoop::State {
  struct Socket {
    int fd = -1;
    std::uint32_t events = 0;
    bool added = false;    // in the epoll set
    bool ignored = false;  // taken out of it for good
  };

  int listener_fd = -1;
  int epoll_fd = -1;
  int wake_fd = -1;
  std::unordered_map<SocketId, Socket> sockets;
  SocketId next_id = 2;  // after the listener's and the wake-up's keys

  void control(int fd, std::uint64_t key, std::uint32_t events, int op) const {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    ::epoll_ctl(epoll_fd, op, fd, &ev);
  }

  Socket* find(SocketId id) {
    auto it = sockets.find(id);
    return it == sockets.end() ? nullptr : &it->second;
  }
};

SocketLoop::SocketLoop() : state_(std::make_unique<State>()) {}

SocketLoop::~SocketLoop() {
  close_all();
  for (int fd : {state_->listener_fd, state_->epoll_fd, state_->wake_fd}) {
    if (fd >= 0) ::close(fd);
  }
}

bool SocketLoop::listen(const char* address, std::uint16_t port, int backlog, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = system_text(errno);
    return false;
  }
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &addr.sin_addr);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    error = system_text(errno);
    ::close(fd);
    return false;
  }
  state_->listener_fd = fd;
  return true;
}

bool SocketLoop::start(std::string& error) {
  state_->epoll_fd = ::epoll_create1(EPOLL_CLOEXEC);
  if (state_->epoll_fd < 0) {
    error = system_text(errno);
    return false;
  }
  state_->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (state_->wake_fd < 0) {
    error = system_text(errno);
    return false;
  }
  state_->control(state_->listener_fd, listener_key, EPOLLIN, EPOLL_CTL_ADD);
  state_->control(state_->wake_fd, wake_key, EPOLLIN, EPOLL_CTL_ADD);
  return true;
}

void SocketLoop::wake() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(state_->wake_fd, &one, sizeof one);
}

bool SocketLoop::wait(Clock::time_point deadline, SocketTurn& turn) {
  turn = SocketTurn{};
  epoll_event events[events_per_wait];
  const int n = ::epoll_wait(state_->epoll_fd, events, events_per_wait, wait_ms(deadline, Clock::now()));
  if (n < 0) return errno == EINTR;
  for (int i = 0; i < n; ++i) {
    const std::uint64_t key = events[i].data.u64;
    const std::uint32_t got = events[i].events;
    if (key == listener_key) {
      turn.listener = true;
    } else if (key == wake_key) {
      std::uint64_t count;
      [[maybe_unused]] const ssize_t r = ::read(state_->wake_fd, &count, sizeof count);
      turn.woken = true;
    } else {
      turn.sockets.push_back(SocketReady{key, (got & EPOLLIN) != 0, (got & EPOLLOUT) != 0, (got & (EPOLLERR | EPOLLHUP)) != 0});
    }
  }
  return true;
}

SocketAccept SocketLoop::accept(SocketId& id) {
  const int fd = ::accept4(state_->listener_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno == EINTR || errno == ECONNABORTED) return SocketAccept::again;
    if (errno == EMFILE || errno == ENFILE) return SocketAccept::out_of_descriptors;
    return SocketAccept::none;
  }
  int yes = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  id = state_->next_id++;
  state_->sockets.emplace(id, State::Socket{fd});
  return SocketAccept::accepted;
}

void SocketLoop::set_accepting(bool accepting) {
  state_->control(state_->listener_fd, listener_key, accepting ? std::uint32_t{EPOLLIN} : 0u, EPOLL_CTL_MOD);
}

std::optional<std::uint32_t> SocketLoop::peer_user(SocketId id) const {
  auto it = state_->sockets.find(id);
  if (it == state_->sockets.end()) return std::nullopt;
  return tcp_peer_user(it->second.fd);
}

void SocketLoop::watch(SocketId id, bool read, bool write) {
  State::Socket* s = state_->find(id);
  if (!s || s->ignored) return;
  const std::uint32_t events = (read ? std::uint32_t{EPOLLIN} : 0u) | (write ? std::uint32_t{EPOLLOUT} : 0u);
  if (!s->added) {
    s->added = true;
    s->events = events;
    state_->control(s->fd, id, events, EPOLL_CTL_ADD);
  } else if (s->events != events) {
    s->events = events;
    state_->control(s->fd, id, events, EPOLL_CTL_MOD);
  }
}

void SocketLoop::ignore(SocketId id) {
  State::Socket* s = state_->find(id);
  if (!s || s->ignored) return;
  s->ignored = true;
  if (s->added) ::epoll_ctl(state_->epoll_fd, EPOLL_CTL_DEL, s->fd, nullptr);
}

SocketIo SocketLoop::receive(SocketId id, char* buffer, std::size_t size) {
  State::Socket* s = state_->find(id);
  if (!s) return {};
  for (;;) {
    const ssize_t n = ::recv(s->fd, buffer, size, 0);
    if (n > 0) return {SocketIo::State::moved, static_cast<std::size_t>(n)};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {SocketIo::State::would_block, 0};
    return {};
  }
}

SocketIo SocketLoop::send(SocketId id, std::string_view bytes) {
  State::Socket* s = state_->find(id);
  if (!s) return {};
  for (;;) {
    const ssize_t n = ::send(s->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) return {SocketIo::State::moved, static_cast<std::size_t>(n)};
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return {SocketIo::State::would_block, 0};
    return {};
  }
}

void SocketLoop::shutdown_write(SocketId id) {
  if (State::Socket* s = state_->find(id)) ::shutdown(s->fd, SHUT_WR);
}

void SocketLoop::close(SocketId id) {
  auto it = state_->sockets.find(id);
  if (it == state_->sockets.end()) return;
  ::close(it->second.fd);  // which also takes it out of the epoll set
  state_->sockets.erase(it);
}

void SocketLoop::close_all() {
  for (const auto& [id, s] : state_->sockets) ::close(s.fd);
  state_->sockets.clear();
}

}  // namespace zk::platform
