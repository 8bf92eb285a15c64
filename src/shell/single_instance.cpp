/*
 * Settles whether this process is the running copy or a later one by an exclusive lock on a file
 * beside the socket. acquire_instance either wins the lock and returns an InstanceGuard that owns
 * the lock and a listening socket, or sends its arguments as one JSON line through hand_over. Once
 * serve is called, the guard's thread runs serve_clients, which gathers each line, answers "ok"
 * and passes the parsed Handover to the callback. Connections made before serve wait in the listen
 * queue. Destroying the guard shuts the socket down, which ends the thread.
 */
#include "shell/single_instance.h"

#include "lib/json.h"
#include "platform/folders.h"
#include "platform/peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace zk::shell {
namespace {

// Tested after a read that brought no line feed, so a buffer can pass this 1 MiB by up to one read
// of 4096 bytes before it is given up.
constexpr std::size_t max_message = 1 << 20;
// How long one later copy may take to send its hand-over.
constexpr auto client_deadline = std::chrono::seconds(2);
// Later copies served at once; more wait in the listen queue.
constexpr std::size_t max_clients = 32;

bool same_user(int fd) { return platform::unix_peer_user(fd) == platform::current_user(); }

// The folder as ours and private: created 0700 when missing, narrowed when ours and only
// readable by others; "" when it is, else why not.
std::string make_private_folder(const std::string& dir) {
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "cannot create " + dir + ": " + std::strerror(errno);
  struct stat st {};
  // lstat looks at the name itself: a symbolic link fails the folder test below instead of being
  // followed to a folder elsewhere.
  if (::lstat(dir.c_str(), &st) != 0) return "cannot read " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
  if (st.st_uid != platform::current_user()) return dir + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
  // Write access for group or others is refused, not repaired, since names may already have been
  // made inside. Mode 0775 & 022 gives 020 and is refused; 0755 & 022 gives 0, passes, and is then
  // narrowed to 0700.
  if ((st.st_mode & 022) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return "others may write in " + dir + " (mode " + mode + ")";
  }
  if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
  return {};
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Strictly shorter, because the copy below includes the terminating null: with Linux's 108-byte
  // sun_path the longest path is 107 bytes.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would by default
    // end the process. A partial send is normal, and the loop goes on with the rest.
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
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Leaves before poll could get a negative timeout, which means to wait without limit. The
    // deadline is fixed once, so a peer sending byte by byte cannot stretch it.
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

// no_answer makes acquire_instance try again, while done and foreign end its loop.
enum class HandOver { done, no_answer, foreign };

// Connects to the running copy and hands over; nothing is sent to a peer of another user.
HandOver hand_over(const std::string& path, const Handover& mine) {
  sockaddr_un addr{};
  if (!fill_address(path, addr)) return HandOver::no_answer;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOver::no_answer;
  HandOver outcome = HandOver::no_answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    if (!same_user(fd)) {
      outcome = HandOver::foreign;
    } else {
      const Json message{{"args", mine.args}, {"cwd", mine.cwd}};
      // The line feed is the end mark for the receiver; JSON escapes line feeds inside strings, so
      // an argument holding one does not cut the message. Any reply line within five seconds
      // counts, whatever its text.
      if (write_all(fd, to_compact(message) + "\n") && read_line(fd, std::chrono::seconds(5)).has_value()) {
        outcome = HandOver::done;
      }
    }
  }
  ::close(fd);
  return outcome;
}

// Only text that is not a JSON object is refused. Elements of "args" that are not strings are
// skipped, and a "cwd" of another type leaves the folder empty.
std::optional<Handover> parse_handover(const std::string& line) {
  auto value = parse_json(line);
  if (!value || !value->is_object()) return std::nullopt;
  Handover h;
  const Json& args = (*value)["args"];
  if (args.is_array()) {
    for (const Json& a : args) {
      if (a.is_string()) h.args.push_back(a.get<std::string>());
    }
  }
  if ((*value)["cwd"].is_string()) h.cwd = (*value)["cwd"].get<std::string>();
  return h;
}

// The deadline is set when the connection is accepted and is not renewed by arriving data.
struct Client {
  int fd;
  std::string received;
  std::chrono::steady_clock::time_point deadline;
};

// Serves every later copy at once: a slow one holds up no other.
void serve_clients(int listen_fd, const std::function<void(Handover)>& on_handover) {
  std::vector<Client> clients;
  auto drop = [&](std::size_t i) {
    ::close(clients[i].fd);
    clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    for (std::size_t i = clients.size(); i-- > 0;) {
      if (clients[i].deadline <= now) drop(i);
    }
    std::vector<pollfd> fds;
    // With 32 clients the listening socket asks for no events; a waiting connection would
    // otherwise wake poll over and over. POLLHUP is reported even so, which keeps the shut-down
    // visible. From here fds[i] belongs to clients[i - 1].
    fds.push_back({listen_fd, static_cast<short>(clients.size() < max_clients ? POLLIN : 0), 0});
    int timeout = -1;
    for (const Client& c : clients) {
      fds.push_back({c.fd, POLLIN, 0});
      // The cast rounds down, so one is added: with 1.4 ms left poll waits 2 ms and wakes after
      // the deadline, not just before it. Without clients the timeout stays -1 and poll waits for
      // the socket alone.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.deadline - now).count() + 1;
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) break;  // the guard shut the socket down
    if (fds[0].revents != 0) {
      const int client = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (client >= 0) {
        if (same_user(client)) {
          // Appending leaves the indexes behind `fds` valid; the new client is first read in the
          // next round.
          clients.push_back({client, {}, std::chrono::steady_clock::now() + client_deadline});
        } else {
          ::close(client);  // another user learns nothing and hands nothing over
        }
      } else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
        break;  // the guard shut the socket down
      }
    }
    // Newest first, so that dropping one leaves the indexes still to visit in place.
    for (std::size_t i = fds.size() - 1; i >= 1; --i) {
      if (fds[i].revents == 0) continue;
      const std::size_t at = i - 1;
      char buffer[4096];
      const ssize_t n = ::recv(clients[at].fd, buffer, sizeof buffer, 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        drop(at);
        continue;
      }
      std::string& got = clients[at].received;
      got.append(buffer, static_cast<std::size_t>(n));
      const auto nl = got.find('\n');
      if (nl == std::string::npos) {
        if (got.size() > max_message) drop(at);
        continue;
      }
      std::optional<Handover> h = parse_handover(got.substr(0, nl));
      // A line that does not parse gets no answer: the sender sees the connection close and takes
      // it as no_answer.
      if (h) ::send(clients[at].fd, "ok\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
      // Erasing the client ends `got`, but `h` holds strings of its own. The callback comes last,
      // so the sender is released without waiting for it; the other clients do wait, as it runs on
      // this thread.
      drop(at);
      if (h) on_handover(std::move(*h));
    }
  }
  for (const Client& c : clients) ::close(c.fd);
}

}  // namespace

std::string instance_socket_path(std::string_view identifier, std::string* error) {
  const std::string name = std::string(identifier) + ".sock";
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') return std::string(runtime) + "/" + name;
  // The temporary folder is shared: another user may have made any name there first.
  const std::string dir = platform::temp_folder() + std::string(identifier) + "-" + std::to_string(platform::current_user());
  const std::string problem = make_private_folder(dir);
  if (!problem.empty()) {
    if (error) *error = problem;
    return {};
  }
  return dir + "/" + name;
}

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}

// The order matters: shutdown wakes the thread's poll, join waits for it, and only then are the
// descriptors closed, so the thread cannot use a number already reused. Closing the lock last
// keeps a later copy from taking over while this one still serves. The join also waits for a
// running callback, so the guard must not be destroyed from inside it.
InstanceGuard::~InstanceGuard() {
  ::shutdown(listen_fd_, SHUT_RDWR);
  if (thread_.joinable()) thread_.join();
  ::close(listen_fd_);
  ::close(lock_fd_);
}

// Call at most once per guard: assigning over a thread that is still joinable ends the program.
void InstanceGuard::serve(std::function<void(Handover)> on_handover) {
  thread_ = std::thread([fd = listen_fd_, on_handover = std::move(on_handover)] { serve_clients(fd, on_handover); });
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
    // The lock belongs to the open file, so O_CLOEXEC matters: a program started from here would
    // otherwise inherit it and hold the lock after this copy ends. The lock file stays on disk; if
    // it were deleted, two copies could lock different files of the same name.
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) {
      result.error = "cannot open " + lock_path + ": " + std::strerror(errno);
      return result;
    }
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // This copy is the running one: a socket file left by a crashed copy is stale.
      ::unlink(socket_path.c_str());
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(fd, static_cast<int>(max_clients)) != 0) {
        // The message is built before the closes, which may overwrite errno.
        result.error = "cannot listen on " + socket_path + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
        ::close(lock_fd);
        return result;
      }
      result.guard = std::make_unique<InstanceGuard>(lock_fd, fd);
      return result;
    }
    ::close(lock_fd);
    // Each new attempt tries the lock again first, so this copy takes over if the running one ends
    // meanwhile. The pauses alone come to 100 times 50 ms, or 5 seconds.
    const HandOver outcome = hand_over(socket_path, mine);
    if (outcome == HandOver::done) {
      result.handed_over = true;
      return result;
    }
    if (outcome == HandOver::foreign) {
      result.error = "the copy listening on " + socket_path + " runs as another user";
      return result;
    }
    ::usleep(50'000);
  }
  result.error = "no running copy answered on " + socket_path;
  return result;
}

}  // namespace zk::shell
