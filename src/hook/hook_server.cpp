#include "hook/hook.h"
#include "hook/hook_routes.h"
#include "hook/http_reader.h"
#include "platform/peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <unordered_map>

namespace zk {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* hook_address = "127.0.0.1";
constexpr int listen_backlog = 128;
// Everything of one request (or the wait for the next one on a kept-alive connection)
// must arrive within this time, however the client spreads its bytes.
constexpr auto request_time_limit = std::chrono::seconds(5);
// An answer that the client does not take within this time is dropped with its connection.
constexpr auto answer_time_limit = std::chrono::seconds(5);
// At this many connections, a new one takes the place of the oldest idle one, or else of
// the one whose request has taken longest so far.
constexpr std::size_t max_connections = 256;
// Body bytes above the small ones that all connections together may hold.
constexpr std::size_t body_budget_bytes = 32 << 20;
constexpr std::size_t read_size = 64 * 1024;
// Reads per connection and turn, so that one fast sender does not keep the others waiting.
constexpr int reads_per_turn = 4;
constexpr int accepts_per_turn = 32;
// While no descriptor could be had for a new connection, accepting is tried again this often.
constexpr auto accept_retry = std::chrono::milliseconds(50);
// After a last answer the connection is read off a little longer, so that the client gets
// to read the answer rather than a reset for what it was still sending.
constexpr auto closing_time_limit = std::chrono::seconds(1);
constexpr std::size_t closing_read_bytes = 1 << 20;

constexpr std::uint64_t listener_key = 0;
constexpr std::uint64_t wake_key = 1;

std::string system_text(int error) {
  char buffer[256];
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : "error " + std::to_string(error);
}

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// json_reply: the status, the value as compact JSON and its content type.
std::string json_reply(const HookAnswer& answer, bool head_only, bool close) {
  const std::string body = to_compact(answer.body);
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_of(answer.status) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!head_only) out += body;
  return out;
}

// The answer to a request that could not be read; the connection ends after it.
std::string refusal(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// A request read whole, waiting for the hook thread.
struct Pending {
  std::uint64_t connection;
  HttpRequest request;
};

// The hook thread's answer, going back to the connection that asked.
struct Done {
  std::uint64_t connection;
  HookAnswer answer;
  bool head_only;
};

class RequestQueue {
 public:
  void push(Pending pending) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(pending));
    }
    wake_.notify_one();
  }
  // The next request in the order they were completed; nullopt once closed and drained.
  std::optional<Pending> pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Pending next = std::move(queue_.front());
    queue_.pop_front();
    return next;
  }
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    wake_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Pending> queue_;
  bool closed_ = false;
};

// Answers on their way from the hook thread to the connections' thread.
class Answers {
 public:
  explicit Answers(int wake_fd) : wake_fd_(wake_fd) {}
  void push(Done done) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(done));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
  }
  std::deque<Done> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
  }

 private:
  const int wake_fd_;
  std::mutex mutex_;
  std::deque<Done> done_;
};

bool is_ping(const HttpRequest& request) { return hook_path_segments(request.target)[0] == "ping"; }

}  // namespace

// The HTTP layer (one thread for every connection, reading and writing without blocking)
// and the hook thread, which serves complete requests strictly one after another.
class HookEndpoint {
 public:
  HookEndpoint(std::shared_ptr<HookTiles> tiles, std::shared_ptr<HookAppSlot> app)
      : tiles_(std::move(tiles)), app_(std::move(app)) {}

  ~HookEndpoint() {
    if (io_thread_.joinable()) {
      stopping_.store(true);
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
      io_thread_.join();
    }
    // Requests already read are still served, as a stopping HTTP layer lets them finish.
    queue_.close();
    if (hook_thread_.joinable()) hook_thread_.join();
    for (int fd : {listener_fd_, epoll_fd_, wake_fd_}) {
      if (fd >= 0) ::close(fd);
    }
  }

  HookEndpoint(const HookEndpoint&) = delete;
  HookEndpoint& operator=(const HookEndpoint&) = delete;

  bool bind(std::uint16_t port, std::string& error) {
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
    ::inet_pton(AF_INET, hook_address, &addr.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, listen_backlog) != 0) {
      error = system_text(errno);
      ::close(fd);
      return false;
    }
    listener_fd_ = fd;
    return true;
  }

  // False when the threads or their descriptors cannot be had.
  bool start() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epoll_fd_ < 0 || wake_fd_ < 0) return false;
    answers_ = std::make_unique<Answers>(wake_fd_);
    watch(listener_fd_, listener_key, EPOLLIN, EPOLL_CTL_ADD);
    watch(wake_fd_, wake_key, EPOLLIN, EPOLL_CTL_ADD);
    io_thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "hook-io");
      serve_connections();
    });
    hook_thread_ = std::thread([this] {
      ::pthread_setname_np(::pthread_self(), "hook-serve");
      serve_hooks();
    });
    return true;
  }

 private:
  enum class Stage { reading, waiting, writing, closing };

  struct Connection {
    Connection(int descriptor, std::shared_ptr<ByteBudget> budget) : fd(descriptor), reader(HttpLimits{}, std::move(budget)) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const int fd;
    HttpReader reader;
    Stage stage = Stage::reading;
    Clock::time_point since = Clock::now();  // when the current request (or the wait for it) began
    std::string unread;                      // bytes of the next request, read with the last one
    std::string out;
    std::size_t sent = 0;
    bool continue_sent = false;
    bool close_after = false;
    bool gone = false;  // the peer went away while its request was with the hook thread
    bool answered = false;  // at least one answer went out: now waiting means idle
    std::size_t discarded = 0;  // bytes read off while closing
    std::uint32_t events = 0;
  };

  void watch(int fd, std::uint64_t key, std::uint32_t events, int op) {
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = key;
    ::epoll_ctl(epoll_fd_, op, fd, &ev);
  }

  void set_events(std::uint64_t key, Connection& c, std::uint32_t events) {
    if (c.events == events) return;
    c.events = events;
    watch(c.fd, key, events, EPOLL_CTL_MOD);
  }

  // Reading wants input; an answer on its way wants room to write.
  void update_events(std::uint64_t key, Connection& c) {
    std::uint32_t events = 0;
    if (c.stage == Stage::reading || c.stage == Stage::closing) events |= EPOLLIN;
    if (c.sent < c.out.size()) events |= EPOLLOUT;
    set_events(key, c, events);
  }

  void drop(std::uint64_t key) { connections_.erase(key); }

  // The hook thread's body: one request at a time, in the order the HTTP layer completed them.
  void serve_hooks() {
    while (std::optional<Pending> next = queue_.pop()) {
      HttpRequest& r = next->request;
      HookAnswer answer;
      try {
        answer = serve_hook_request(HookRequest{std::move(r.method), std::move(r.target), std::move(r.body)}, *tiles_, *app_);
      } catch (...) {
        answer = HookAnswer{500, Json{{"error", "internal error"}}};
      }
      const bool head_only = r.head_only;
      r.release();
      answers_->push(Done{next->connection, std::move(answer), head_only});
    }
  }

  // Sleeps until a socket is ready or the nearest deadline of a connection falls due: an
  // endpoint with nothing to do does not wake.
  void serve_connections() {
    epoll_event events[64];
    while (!stopping_.load()) {
      const int n = ::epoll_wait(epoll_fd_, events, 64, wait_ms(next_deadline(), Clock::now()));
      if (n < 0 && errno != EINTR) break;
      for (int i = 0; i < n; ++i) {
        const std::uint64_t key = events[i].data.u64;
        if (key == listener_key) {
          accept_all();
        } else if (key == wake_key) {
          std::uint64_t count;
          [[maybe_unused]] const ssize_t r = ::read(wake_fd_, &count, sizeof count);
          for (Done& done : answers_->take()) answer(done);
        } else {
          on_ready(key, events[i].events);
        }
      }
      read_unread();
      const auto now = Clock::now();
      if (now >= next_deadline()) sweep(now);
    }
    connections_.clear();
  }

  // When the connection runs out of time in its present stage; max() while it waits for
  // the hook thread, which has no limit.
  static Clock::time_point deadline_of(const Connection& c) {
    switch (c.stage) {
      case Stage::reading: return c.since + request_time_limit;
      case Stage::writing: return c.since + answer_time_limit;
      case Stage::closing: return c.since + closing_time_limit;
      case Stage::waiting: break;
    }
    return Clock::time_point::max();
  }

  Clock::time_point next_deadline() const {
    Clock::time_point next = listener_paused_ ? paused_at_ + accept_retry : Clock::time_point::max();
    for (const auto& [key, c] : connections_) next = std::min(next, deadline_of(*c));
    return next;
  }

  // epoll's time-out for a deadline: -1 (none) for max(), rounded up so as not to wake early.
  static int wait_ms(Clock::time_point deadline, Clock::time_point now) {
    if (deadline == Clock::time_point::max()) return -1;
    if (deadline <= now) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
  }

  void accept_all() {
    // A bounded number per turn: connections accepted in one go are read before more come
    // in to take their places.
    for (int i = 0; i < accepts_per_turn; ++i) {
      const int fd = ::accept4(listener_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if ((errno == EMFILE || errno == ENFILE) && !shed_one()) {
          // No descriptor to be had and none to give up: try again a little later.
          listener_paused_ = true;
          paused_at_ = Clock::now();
          set_listener(0);
        }
        return;
      }
      // Only this user's programs may post: another user's connection is closed before
      // anything of it is read.
      const std::optional<std::uint32_t> peer = platform::tcp_peer_user(fd);
      if (!peer || *peer != platform::current_user()) {
        ::close(fd);
        continue;
      }
      if (connections_.size() >= max_connections && !shed_one()) {
        ::close(fd);
        continue;
      }
      int yes = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
      const std::uint64_t key = next_key_++;
      auto c = std::make_unique<Connection>(fd, budget_);
      c->events = EPOLLIN;
      watch(fd, key, EPOLLIN, EPOLL_CTL_ADD);
      Connection& added = *connections_.emplace(key, std::move(c)).first->second;
      // Most clients send their request with the connection: read it now.
      read_from(key, added);
    }
  }

  void set_listener(std::uint32_t events) { watch(listener_fd_, listener_key, events, EPOLL_CTL_MOD); }

  // Ends the oldest idle connection, else the reading one whose request began longest ago.
  // Connections whose request is complete are never shed. False when none could go.
  bool shed_one() {
    std::uint64_t victim = 0;
    bool victim_idle = false;
    Clock::time_point victim_since{};
    for (const auto& [key, c] : connections_) {
      if (c->stage != Stage::reading && c->stage != Stage::closing) continue;
      // A new connection whose request has not arrived yet counts as a slow one, not an idle one.
      const bool idle = c->stage == Stage::closing || (c->answered && !c->reader.started() && c->unread.empty());
      const bool better = victim == 0 || (idle && !victim_idle) || (idle == victim_idle && c->since < victim_since);
      if (better) {
        victim = key;
        victim_idle = idle;
        victim_since = c->since;
      }
    }
    if (victim == 0) return false;
    drop(victim);
    return true;
  }

  void on_ready(std::uint64_t key, std::uint32_t events) {
    auto it = connections_.find(key);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    if (c.stage == Stage::waiting) {
      // Only an error or hang-up reaches a connection that waits for its answer.
      if (events & (EPOLLERR | EPOLLHUP)) {
        c.gone = true;
        ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, c.fd, nullptr);
      }
      return;
    }
    if (c.stage == Stage::closing) {
      read_off(key, c);
      return;
    }
    if ((events & EPOLLOUT) && !flush(key, c)) return;
    if (c.stage == Stage::reading && (events & (EPOLLIN | EPOLLERR | EPOLLHUP))) read_from(key, c);
  }

  void read_off(std::uint64_t key, Connection& c) {
    char buffer[read_size];
    for (int turn = 0; turn < reads_per_turn; ++turn) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0 || (c.discarded += static_cast<std::size_t>(n)) > closing_read_bytes) {
        drop(key);
        return;
      }
    }
  }

  void read_from(std::uint64_t key, Connection& c) {
    char buffer[read_size];
    for (int turn = 0; turn < reads_per_turn && c.stage == Stage::reading; ++turn) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (!take(key, c, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      // The end of the connection, or a failed read: a body cut short still counts.
      if (c.reader.cut_short()) {
        c.close_after = true;
        complete(key, c);
      } else {
        drop(key);
      }
      return;
    }
  }

  // Feeds bytes to the request being read; false when the connection was dropped.
  bool take(std::uint64_t key, Connection& c, std::string_view bytes) {
    const HttpReader::Status status = c.reader.consume(bytes);
    switch (status) {
      case HttpReader::Status::more:
        if (c.reader.head_read() && c.reader.request().expects_continue && !c.continue_sent) {
          c.continue_sent = true;
          c.out += "HTTP/1.1 100 Continue\r\n\r\n";
          return flush(key, c);
        }
        return true;
      case HttpReader::Status::complete:
        c.unread.append(bytes);
        complete(key, c);
        return connections_.count(key) != 0;
      case HttpReader::Status::too_large:
        refuse(key, c, 431);
        return false;
      case HttpReader::Status::bad_version:
        refuse(key, c, 505);
        return false;
      case HttpReader::Status::bad_request:
        refuse(key, c, 400);
        return false;
    }
    return false;
  }

  void refuse(std::uint64_t key, Connection& c, int status) {
    c.stage = Stage::writing;
    c.close_after = true;
    c.unread.clear();
    c.out += refusal(status);
    c.since = Clock::now();
    flush(key, c);
  }

  // A whole request: /ping is answered at once, as it has no effect; every other request
  // goes to the hook thread.
  void complete(std::uint64_t key, Connection& c) {
    HttpRequest& request = c.reader.request();
    if (!request.keep_alive) c.close_after = true;
    if (is_ping(request)) {
      Done done{key, serve_hook_request(HookRequest{request.method, request.target, {}}, *tiles_, *app_), request.head_only};
      answer(done);
      return;
    }
    c.stage = Stage::waiting;
    update_events(key, c);
    queue_.push(Pending{key, std::move(request)});
  }

  void answer(Done& done) {
    auto it = connections_.find(done.connection);
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    if (c.gone) {
      drop(done.connection);
      return;
    }
    c.stage = Stage::writing;
    c.since = Clock::now();
    c.out += json_reply(done.answer, done.head_only, c.close_after);
    flush(done.connection, c);
  }

  // Writes what it can; once an answer is out, the connection closes or reads on.
  // False when it reads no further request (dropped or closing).
  bool flush(std::uint64_t key, Connection& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        update_events(key, c);
        return true;
      }
      drop(key);
      return false;
    }
    c.out.clear();
    c.sent = 0;
    if (c.stage == Stage::writing) {
      if (c.close_after) {
        ::shutdown(c.fd, SHUT_WR);
        c.stage = Stage::closing;
        c.since = Clock::now();
        c.unread.clear();
        update_events(key, c);
        return false;
      }
      next_request(key, c);
      return connections_.count(key) != 0;
    }
    update_events(key, c);
    return true;
  }

  // A kept-alive connection waits for its next request, which may have arrived already:
  // then it is read at the end of this turn (not from here, so that a long run of
  // pipelined requests is a loop and not a recursion).
  void next_request(std::uint64_t key, Connection& c) {
    c.answered = true;
    c.stage = Stage::reading;
    c.since = Clock::now();
    c.continue_sent = false;
    c.reader.reset();
    update_events(key, c);
    if (!c.unread.empty()) ready_.push_back(key);
  }

  void read_unread() {
    while (!ready_.empty()) {
      const std::uint64_t key = ready_.front();
      ready_.pop_front();
      auto it = connections_.find(key);
      if (it == connections_.end() || it->second->stage != Stage::reading || it->second->unread.empty()) continue;
      Connection& c = *it->second;
      const std::string bytes = std::exchange(c.unread, {});
      take(key, c, bytes);
    }
  }

  void sweep(Clock::time_point now) {
    if (listener_paused_ && now >= paused_at_ + accept_retry) {
      listener_paused_ = false;
      set_listener(EPOLLIN);
    }
    std::vector<std::uint64_t> late;
    for (const auto& [key, c] : connections_) {
      if (now >= deadline_of(*c)) late.push_back(key);
    }
    for (std::uint64_t key : late) {
      auto it = connections_.find(key);
      if (it == connections_.end()) continue;
      Connection& c = *it->second;
      // Out of time inside a body counts as a read that failed there: what came is served.
      if (c.stage == Stage::reading && c.reader.cut_short()) {
        c.close_after = true;
        complete(key, c);
      } else {
        drop(key);
      }
    }
  }

  std::shared_ptr<HookTiles> tiles_;
  std::shared_ptr<HookAppSlot> app_;
  std::shared_ptr<ByteBudget> budget_ = std::make_shared<ByteBudget>(body_budget_bytes);
  RequestQueue queue_;
  std::unique_ptr<Answers> answers_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::deque<std::uint64_t> ready_;  // connections with a next request read already
  std::uint64_t next_key_ = 2;
  int listener_fd_ = -1;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  bool listener_paused_ = false;
  Clock::time_point paused_at_{};
  std::atomic<bool> stopping_{false};
  std::thread io_thread_;
  std::thread hook_thread_;
};

Hook::Hook() = default;
Hook::~Hook() = default;

HookStart start_hook_server(std::uint16_t first_port, unsigned count) {
  auto hook = std::make_shared<Hook>();
  auto endpoint = std::make_unique<HookEndpoint>(hook->tiles, hook->app);
  std::string error = "no port to try";
  for (unsigned i = 0; i < count; ++i) {
    const unsigned port = first_port + i;
    if (port > 65535) break;
    if (endpoint->bind(static_cast<std::uint16_t>(port), error)) {
      if (!endpoint->start()) return HookStart{nullptr, system_text(errno)};
      hook->port = static_cast<std::uint16_t>(port);
      hook->endpoint = std::move(endpoint);
      return HookStart{std::move(hook), {}};
    }
  }
  return HookStart{nullptr, error};
}

}  // namespace zk
