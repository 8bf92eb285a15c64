#include "hook/hook.h"
#include "hook/hook_connections.h"
#include "hook/hook_routes.h"
#include "hook/http_reader.h"
#include "platform/peer.h"
#include "platform/socket_loop.h"
#include "platform/thread_name.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace zk {
namespace {

using Clock = HookClock;

constexpr const char* hook_address = "127.0.0.1";
constexpr int listen_backlog = 128;
// Body bytes above the small ones that all connections together may hold.
constexpr std::size_t body_budget_bytes = 32 << 20;
constexpr std::size_t read_size = 64 * 1024;
// Reads per connection and turn, so that one fast sender does not keep the others waiting.
constexpr int reads_per_turn = 4;
constexpr int accepts_per_turn = 32;

// The hook thread's answer, going back to the connection that asked.
struct Done {
  ConnectionKey connection;
  HookAnswer answer;
  bool head_only;
};

class RequestQueue {
 public:
  void push(HookCall call) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(call));
    }
    wake_.notify_one();
  }
  // The next request in the order they were completed; nullopt once closed and drained.
  std::optional<HookCall> pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    HookCall next = std::move(queue_.front());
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
  std::deque<HookCall> queue_;
  bool closed_ = false;
};

// Answers on their way from the hook thread to the connections' thread.
class Answers {
 public:
  explicit Answers(platform::SocketLoop& loop) : loop_(loop) {}
  void push(Done done) {
    {
      std::lock_guard lock(mutex_);
      done_.push_back(std::move(done));
    }
    loop_.wake();
  }
  std::deque<Done> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
  }

 private:
  platform::SocketLoop& loop_;
  std::mutex mutex_;
  std::deque<Done> done_;
};

bool is_ping(const HttpRequest& request) { return hook_path_segments(request.target)[0] == "ping"; }

}  // namespace

// The HTTP layer (one thread for every connection: the sockets' loop below, the
// connections' policy above) and the hook thread, which serves complete requests strictly
// one after another.
class HookEndpoint {
 public:
  HookEndpoint(std::shared_ptr<HookTiles> tiles, std::shared_ptr<HookAppSlot> app)
      : tiles_(std::move(tiles)), app_(std::move(app)) {}

  ~HookEndpoint() {
    if (io_thread_.joinable()) {
      stopping_.store(true);
      loop_.wake();
      io_thread_.join();
    }
    // Requests already read are still served, as a stopping HTTP layer lets them finish.
    queue_.close();
    if (hook_thread_.joinable()) hook_thread_.join();
  }

  HookEndpoint(const HookEndpoint&) = delete;
  HookEndpoint& operator=(const HookEndpoint&) = delete;

  bool bind(std::uint16_t port, std::string& error) { return loop_.listen(hook_address, port, listen_backlog, error); }

  // False with the system's text when the threads' means of waiting cannot be had.
  bool start(std::string& error) {
    if (!loop_.start(error)) return false;
    io_thread_ = std::thread([this] {
      platform::name_this_thread("hook-io");
      serve_connections();
    });
    hook_thread_ = std::thread([this] {
      platform::name_this_thread("hook-serve");
      serve_hooks();
    });
    return true;
  }

 private:
  using Stage = HookConnections::Stage;

  // The hook thread's body: one request at a time, in the order the HTTP layer completed them.
  void serve_hooks() {
    while (std::optional<HookCall> next = queue_.pop()) {
      HttpRequest& r = next->request;
      HookAnswer answer;
      try {
        answer = serve_hook_request(HookRequest{std::move(r.method), std::move(r.target), std::move(r.body)}, *tiles_, *app_);
      } catch (...) {
        answer = HookAnswer{500, Json{{"error", "internal error"}}};
      }
      const bool head_only = r.head_only;
      r.release();
      answers_.push(Done{next->connection, std::move(answer), head_only});
    }
  }

  // Sleeps until a socket is ready or the nearest deadline of a connection falls due: an
  // endpoint with nothing to do does not wake.
  void serve_connections() {
    platform::SocketTurn turn;
    while (!stopping_.load()) {
      if (!loop_.wait(connections_.next_deadline(), turn)) break;
      if (turn.listener) accept_all();
      if (turn.woken) {
        for (Done& done : answers_.take()) {
          connections_.answer(done.connection, done.answer, done.head_only, Clock::now());
          settle();
        }
      }
      for (const platform::SocketReady& ready : turn.sockets) on_ready(ready);
      while (connections_.read_unread(Clock::now())) settle();
      connections_.expire(Clock::now());
      settle();
    }
    loop_.close_all();
  }

  // Carries out what the connections decided, until they decide nothing more: requests go
  // to the hook thread (a /ping, which has no effect, is answered at once), answers out,
  // ended connections are closed.
  void settle() {
    HookConnections::Effects& effects = effects_;
    for (connections_.take_effects(effects); !effects.empty(); connections_.take_effects(effects)) {
      for (HookCall& call : effects.calls) {
        if (is_ping(call.request)) {
          const HttpRequest& r = call.request;
          connections_.answer(call.connection, serve_hook_request(HookRequest{r.method, r.target, {}}, *tiles_, *app_),
                              r.head_only, Clock::now());
        } else {
          queue_.push(std::move(call));
        }
      }
      for (ConnectionKey key : effects.writes) flush(key);
      for (ConnectionKey key : effects.shut) loop_.shutdown_write(key);
      for (ConnectionKey key : effects.closed) loop_.close(key);
      for (ConnectionKey key : effects.changed) {
        if (!connections_.has(key)) continue;
        const HookConnections::Interest interest = connections_.interest(key);
        loop_.watch(key, interest.read, interest.write);
      }
      if (effects.accepting) loop_.set_accepting(*effects.accepting);
    }
  }

  void accept_all() {
    // A bounded number per turn: connections accepted in one go are read before more come
    // in to take their places.
    for (int i = 0; i < accepts_per_turn; ++i) {
      platform::SocketId id = 0;
      switch (loop_.accept(id)) {
        case platform::SocketAccept::again: continue;
        case platform::SocketAccept::none: return;
        case platform::SocketAccept::out_of_descriptors:
          // One connection gives way, or accepting pauses a little.
          connections_.out_of_descriptors(Clock::now());
          settle();
          return;
        case platform::SocketAccept::accepted: break;
      }
      // Only this user's programs may post: another user's connection is closed before
      // anything of it is read.
      const std::optional<std::uint32_t> peer = loop_.peer_user(id);
      if (!peer || *peer != platform::current_user()) {
        loop_.close(id);
        continue;
      }
      const bool admitted = connections_.open(id, Clock::now());
      if (!admitted) loop_.close(id);
      settle();
      // Most clients send their request with the connection: read it now.
      if (admitted) read_some(id);
    }
  }

  void on_ready(const platform::SocketReady& ready) {
    const ConnectionKey key = ready.socket;
    const std::optional<Stage> stage = connections_.stage(key);
    if (!stage) return;
    if (*stage == Stage::closing) {
      read_some(key);
      return;
    }
    if (ready.writable) {
      flush(key);
      settle();
    }
    if (*stage == Stage::waiting) {
      // Only an error or hang-up is looked for while the answer is awaited; it is not
      // looked for again, as it would be reported on every turn.
      if (ready.hung_up && connections_.has(key)) {
        connections_.hung_up(key);
        loop_.ignore(key);
      }
      return;
    }
    if (connections_.stage(key) == Stage::reading && (ready.readable || ready.hung_up)) read_some(key);
  }

  void read_some(ConnectionKey key) {
    for (int turn = 0; turn < reads_per_turn && connections_.wants_read(key); ++turn) {
      const platform::SocketIo got = loop_.receive(key, buffer_.get(), read_size);
      if (got.state == platform::SocketIo::State::would_block) return;
      if (got.state == platform::SocketIo::State::ended) {
        connections_.ended(key, Clock::now());
        settle();
        return;
      }
      connections_.received(key, std::string_view(buffer_.get(), got.bytes), Clock::now());
      settle();
    }
  }

  // Writes what it can; the connection learns how much went out (what follows from that
  // is for `settle`).
  void flush(ConnectionKey key) {
    for (std::string_view out; !(out = connections_.unsent(key)).empty();) {
      const platform::SocketIo put = loop_.send(key, out);
      if (put.state == platform::SocketIo::State::would_block) break;
      if (put.state == platform::SocketIo::State::ended) {
        connections_.write_failed(key);
        break;
      }
      connections_.sent(key, put.bytes, Clock::now());
    }
  }

  std::shared_ptr<HookTiles> tiles_;
  std::shared_ptr<HookAppSlot> app_;
  platform::SocketLoop loop_;
  HookConnections connections_{std::make_shared<ByteBudget>(body_budget_bytes)};
  HookConnections::Effects effects_;  // settle's, kept for its room
  RequestQueue queue_;
  Answers answers_{loop_};
  std::unique_ptr<char[]> buffer_ = std::make_unique<char[]>(read_size);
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
      if (!endpoint->start(error)) return HookStart{nullptr, error};
      hook->port = static_cast<std::uint16_t>(port);
      hook->endpoint = std::move(endpoint);
      return HookStart{std::move(hook), {}};
    }
  }
  return HookStart{nullptr, error};
}

}  // namespace zk
