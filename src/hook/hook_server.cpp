#include "hook/hook.h"
#include "hook/hook_routes.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <thread>

namespace zk {
namespace {

constexpr const char* hook_address = "127.0.0.1";
constexpr int listen_backlog = 128;
// A client that stalls mid-request, or connects and sends nothing, holds only its own
// connection thread, and only this long.
constexpr time_t read_timeout_s = 5;
constexpr time_t write_timeout_s = 5;
constexpr time_t keep_alive_timeout_s = 5;
constexpr std::size_t keep_alive_max = 100;
// Connections beyond this many wait for a free thread.
constexpr std::size_t max_connection_threads = 256;
constexpr auto idle_thread_life = std::chrono::seconds(30);
// Every path, including ones with line breaks after decoding.
constexpr const char* any_path = "[\\s\\S]*";

// A request read whole by the HTTP layer, waiting for the hook thread.
struct Pending {
  HookRequest request;
  std::promise<HookAnswer> answer;
};

class RequestQueue {
 public:
  bool push(std::shared_ptr<Pending> pending) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(pending));
    }
    wake_.notify_one();
    return true;
  }
  // The next request in arrival order; null once closed and drained.
  std::shared_ptr<Pending> pop() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return nullptr;
    auto next = std::move(queue_.front());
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
  std::deque<std::shared_ptr<Pending>> queue_;
  bool closed_ = false;
};

// One thread per connection: the HTTP layer runs each connection (read, answer,
// keep-alive) as one task. Threads are started on demand up to a cap and kept a while
// when idle, so that a burst of short connections does not pay for a thread each.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    std::lock_guard lock(state_->mutex);
    state_->jobs.push_back(std::move(fn));
    // Every waiting connection gets a thread of its own, so none waits behind a slow one.
    if (state_->jobs.size() > state_->idle && state_->running < max_connection_threads) {
      ++state_->running;
      std::thread(run, state_).detach();
    } else {
      state_->wake.notify_one();
    }
  }
  void shutdown() override {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    state_->ended.wait(lock, [&] { return state_->running == 0; });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> jobs;
    std::size_t running = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  // Shared with the threads, so that none touches the queue object after shutdown.
  static void run(std::shared_ptr<State> state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
      if (!state->jobs.empty()) {
        auto job = std::move(state->jobs.front());
        state->jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
        continue;
      }
      if (state->stopping) break;
      ++state->idle;
      const bool woken = state->wake.wait_for(lock, idle_thread_life, [&] { return !state->jobs.empty() || state->stopping; });
      --state->idle;
      if (!woken) break;
    }
    --state->running;
    state->ended.notify_all();
  }
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

std::string system_text(int error) {
  char buffer[256];
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : "error " + std::to_string(error);
}

// The library only says that a bind failed; this asks the system why.
std::string bind_error_text(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return system_text(errno);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, hook_address, &addr.sin_addr);
  std::string text;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, listen_backlog) != 0) {
    text = system_text(errno);
  } else {
    text = "cannot listen on " + std::string(hook_address) + ":" + std::to_string(port);
  }
  ::close(fd);
  return text;
}

void json_reply(httplib::Response& res, const HookAnswer& answer) {
  res.status = answer.status;
  res.set_content(to_compact(answer.body), "application/json");
}

}  // namespace

class HookEndpoint {
 public:
  HookEndpoint(std::shared_ptr<HookTiles> tiles, std::shared_ptr<HookAppSlot> app)
      : tiles_(std::move(tiles)), app_(std::move(app)) {
    server_.new_task_queue = [] { return new ConnectionThreads(); };
    server_.set_tcp_nodelay(true);
    server_.set_read_timeout(read_timeout_s, 0);
    server_.set_write_timeout(write_timeout_s, 0);
    server_.set_keep_alive_timeout(keep_alive_timeout_s);
    server_.set_keep_alive_max_count(keep_alive_max);
    server_.set_socket_options([this](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      ::fcntl(sock, F_SETFD, FD_CLOEXEC);  // no child of the host inherits the listener
      listener_fd_ = sock;
    });
    auto queue = queue_;
    auto with_body = [queue](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
      std::string body;
      if (req.is_multipart_form_data()) {
        // Form parts are never a JSON object: read them off the connection and drop them.
        read([](const httplib::MultipartFormData&) { return true; }, [](const char*, std::size_t) { return true; });
      } else {
        // A read that fails partway keeps what came before the failure.
        read([&](const char* data, std::size_t size) {
          body.append(data, size);
          return true;
        });
      }
      submit(*queue, req, std::move(body), res);
    };
    auto without_body = [queue](const httplib::Request& req, httplib::Response& res) {
      submit(*queue, req, std::string(), res);
    };
    // A request with neither a length nor chunks has no body; the library would wait
    // for the connection to end instead.
    server_.set_pre_routing_handler([queue](const httplib::Request& req, httplib::Response& res) {
      if (req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
        return httplib::Server::HandlerResponse::Unhandled;
      }
      submit(*queue, req, std::string(), res);
      return httplib::Server::HandlerResponse::Handled;
    });
    server_.Post(any_path, with_body);
    server_.Put(any_path, with_body);
    server_.Patch(any_path, with_body);
    server_.Delete(any_path, with_body);
    server_.Get(any_path, without_body);  // HEAD too
    server_.Options(any_path, without_body);
  }

  ~HookEndpoint() {
    if (listener_.joinable()) {
      // stop() acts only on a running server: wait until the listener got that far.
      while (!server_.is_running() && !listener_done_.load()) std::this_thread::yield();
      server_.stop();
      listener_.join();  // waits for every connection, which the hook thread still answers
    }
    queue_->close();
    if (hook_thread_.joinable()) hook_thread_.join();
  }

  HookEndpoint(const HookEndpoint&) = delete;
  HookEndpoint& operator=(const HookEndpoint&) = delete;

  bool bind(std::uint16_t port, std::string& error) {
    listener_fd_ = -1;
    if (!server_.bind_to_port(hook_address, port)) {
      error = bind_error_text(port);
      return false;
    }
    // The library listens with a small fixed backlog; a second listen() only enlarges it.
    if (listener_fd_ >= 0) ::listen(listener_fd_, listen_backlog);
    return true;
  }

  void start() {
    listener_ = std::thread([this] {
      server_.listen_after_bind();
      listener_done_.store(true);
      // The HTTP layer has stopped: the hook thread ends once it has drained the queue.
      queue_->close();
    });
    hook_thread_ = std::thread(serve_hooks, queue_, tiles_, app_);
  }

 private:
  static void submit(RequestQueue& queue, const httplib::Request& req, std::string body, httplib::Response& res) {
    auto pending = std::make_shared<Pending>();
    pending->request = HookRequest{req.method, req.target, std::move(body)};
    std::future<HookAnswer> answer = pending->answer.get_future();
    if (!queue.push(std::move(pending))) {
      res.status = 503;  // the hook thread has ended
      return;
    }
    json_reply(res, answer.get());
  }

  // The hook thread: one request at a time, in the order the HTTP layer completed them.
  static void serve_hooks(std::shared_ptr<RequestQueue> queue, std::shared_ptr<HookTiles> tiles,
                          std::shared_ptr<HookAppSlot> app) {
    while (std::shared_ptr<Pending> next = queue->pop()) {
      try {
        next->answer.set_value(serve_hook_request(next->request, *tiles, *app));
      } catch (...) {
        next->answer.set_value(HookAnswer{500, Json{{"error", "internal error"}}});
      }
    }
  }

  std::shared_ptr<HookTiles> tiles_;
  std::shared_ptr<HookAppSlot> app_;
  std::shared_ptr<RequestQueue> queue_ = std::make_shared<RequestQueue>();
  httplib::Server server_;
  int listener_fd_ = -1;
  std::atomic<bool> listener_done_{false};
  std::thread listener_;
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
      hook->port = static_cast<std::uint16_t>(port);
      endpoint->start();
      hook->endpoint = std::move(endpoint);
      return HookStart{std::move(hook), {}};
    }
  }
  return HookStart{nullptr, error};
}

}  // namespace zk
