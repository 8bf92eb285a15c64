// A loopback TCP listener and its connections, served from one thread without blocking:
// the thread waits until a socket is ready, another thread raises the wake-up, or the
// deadline it names falls due (with nothing to do it does not wake).
//
// Everything but `wake` is called from the serving thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk::platform {

// A connection, by a number never given twice (a descriptor is reused, this is not).
using SocketId = std::uint64_t;

struct SocketReady {
  SocketId socket = 0;
  bool readable = false;
  bool writable = false;
  bool hung_up = false;  // an error or a hang-up: a read tells which
};

// What one wait found.
struct SocketTurn {
  bool listener = false;  // a connection may be accepted
  bool woken = false;     // `wake` was called
  std::vector<SocketReady> sockets;
};

// What one read or write did: moved `bytes` (more than none), would have had to wait, or
// found the connection ended (for a read: its end or an error; for a write: an error).
struct SocketIo {
  enum class State { moved, would_block, ended };
  State state = State::ended;
  std::size_t bytes = 0;
};

enum class SocketAccept {
  accepted,            // `id` is a new connection, not yet watched
  none,                // nothing (more) to accept now
  again,               // the attempt was cut short: try once more
  out_of_descriptors,  // the process or the system has no descriptor left for it
};

class SocketLoop {
 public:
  SocketLoop();
  ~SocketLoop();  // closes the listener and every connection still open
  SocketLoop(const SocketLoop&) = delete;
  SocketLoop& operator=(const SocketLoop&) = delete;

  // Binds and listens on `address` (IPv4 dotted) and `port`; the system's error text otherwise.
  bool listen(const char* address, std::uint16_t port, int backlog, std::string& error);
  // Readies the waiting (after `listen`); the system's error text when it cannot be had.
  bool start(std::string& error);

  // Any thread: the current or the next `wait` returns with `woken`.
  void wake();
  // Waits until something is ready or `deadline` (max(): none) has passed; false when
  // waiting itself failed.
  bool wait(std::chrono::steady_clock::time_point deadline, SocketTurn& turn);

  SocketAccept accept(SocketId& id);
  // Whether the listener is watched: a paused one accepts nothing until resumed.
  void set_accepting(bool accepting);

  // The user id of the process at the other end of a loopback connection (nullopt: unknown).
  std::optional<std::uint32_t> peer_user(SocketId id) const;
  // What the connection is watched for; an error or hang-up is always reported.
  void watch(SocketId id, bool read, bool write);
  // No longer reported at all, until it is closed.
  void ignore(SocketId id);

  SocketIo receive(SocketId id, char* buffer, std::size_t size);
  SocketIo send(SocketId id, std::string_view bytes);
  void shutdown_write(SocketId id);
  void close(SocketId id);
  void close_all();  // every connection; the listener stays

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::platform
