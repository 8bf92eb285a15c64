/*
 * Lets one copy of the program run per socket path and passes the arguments and folder of later
 * copies to it. A lock on a file beside the socket decides which copy is the running one; the
 * socket only carries the message, one line of JSON answered by one line. The copy that gets the
 * guard has to call serve, or later copies connect but get no answer. Destroying the guard ends
 * the thread and frees the lock.
 */
#include "shell/single_instance.h"

#include "lib/json.h"
#include "platform/folders.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace zk::shell {
namespace {

constexpr std::size_t max_message = 1 << 20;

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for its closing zero byte: with the 108 bytes Linux gives sun_path, 107
  // characters are the longest that fit.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into
    // an error instead of a signal that would end the program.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to the first line feed, waiting at most `timeout` in all.
std::optional<std::string> read_line(int fd, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string out;
  char buffer[4096];
  for (;;) {
    // Worked out anew on each turn, so a peer that sends byte by byte cannot stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    out.append(buffer, static_cast<std::size_t>(n));
    const auto nl = out.find('\n');
    if (nl != std::string::npos) return out.substr(0, nl);
    if (out.size() > max_message) return std::nullopt;
  }
}

// Connects to the running copy and hands over; false when no copy answers there.
bool hand_over(const std::string& path, const Handover& mine) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool done = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const Json message{{"args", mine.args}, {"cwd", mine.cwd}};
    // JSON escapes line feeds inside strings, so the one added here is the first and marks the
    // end.
    if (write_all(fd, to_compact(message) + "\n")) {
      done = read_line(fd, std::chrono::seconds(5)).has_value();
    }
  }
  ::close(fd);
  return done;
}

}  // namespace

std::string instance_socket_path(std::string_view identifier) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // The fallback folder can be shared between users, so the name there carries the user id, as in
  // "name-1000.sock".
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + std::string(identifier) + ".sock";
  return platform::temp_folder() + std::string(identifier) + "-" + std::to_string(::getuid()) + ".sock";
}

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}

InstanceGuard::~InstanceGuard() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The shutdown wakes the blocked accept4; the thread must have ended before the descriptor is
  // closed, or it could use a number that was given out again.
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(lock_fd_);
}

void InstanceGuard::serve(std::function<void(Handover)> on_handover) {
  thread_ = std::thread([fd = listen_fd_, on_handover = std::move(on_handover)] {
    for (;;) {
      const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the guard shut the socket down
      }
      // Clients are served one after another, so a silent one holds up the rest for two seconds at
      // most.
      auto line = read_line(client, std::chrono::seconds(2));
      std::optional<Handover> got;
      if (line) {
        auto value = parse_json(*line);
        if (value && value->is_object()) {
          Handover h;
          // On this non-const value, [] adds a null for a missing key instead of failing, so the
          // argument list just stays empty.
          const Json& args = (*value)["args"];
          if (args.is_array()) {
            for (const Json& a : args) {
              if (a.is_string()) h.args.push_back(a.get<std::string>());
            }
          }
          if ((*value)["cwd"].is_string()) h.cwd = (*value)["cwd"].get<std::string>();
          got = std::move(h);
        }
      }
      // Confirmed before the callback runs, on this thread, so the other copy need not wait for
      // it. A malformed message gets no answer.
      if (got) write_all(client, "ok\n");
      ::close(client);
      if (got) on_handover(std::move(*got));
    }
  });
}

InstanceResult acquire_instance(const std::string& socket_path, const Handover& mine) {
  InstanceResult result;
  sockaddr_un addr{};
  if (!fill_address(socket_path, addr)) {
    result.error = "socket path too long: " + socket_path;
    return result;
  }
  const std::string lock_path = socket_path + ".lock";
  // The running copy may be between taking the lock and listening: try for a while.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd < 0) {
      result.error = "cannot open " + lock_path + ": " + std::strerror(errno);
      return result;
    }
    // Removing the socket file is right only under this lock; without it a live copy would lose
    // its address.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // This copy is the running one: a socket file left by a crashed copy is stale.
      ::unlink(socket_path.c_str());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        result.error = "cannot listen on " + socket_path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::close(lock_fd);
        return result;
      }
      result.guard = std::make_unique<InstanceGuard>(lock_fd, fd);
      return result;
    }
    ::close(lock_fd);
    // After a failed hand-over the next round tries the lock again, so this copy takes over if the
    // running one has ended meanwhile.
    if (hand_over(socket_path, mine)) {
      result.handed_over = true;
      return result;
    }
    ::usleep(50'000);
  }
  result.error = "no running copy answered on " + socket_path;
  return result;
}

}  // namespace zk::shell
