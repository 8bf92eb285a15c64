// Input of one session: what the page sends is queued at once, in order, and a thread of
// the session's own writes it as fast as the terminal takes it. So a paste into a program
// that reads slowly, or not at all, never holds up the event thread or another tile.
#pragma once

#include "lib/result.h"
#include "platform/pty.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// What one session may have waiting: more than any paste a user makes.
inline constexpr std::size_t input_queue_bytes = std::size_t{64} << 20;

class InputQueue {
 public:
  explicit InputQueue(std::size_t bound = input_queue_bytes);
  InputQueue(const InputQueue&) = delete;
  InputQueue& operator=(const InputQueue&) = delete;

  // Queues `bytes` after everything queued before. Fails, queueing nothing, when they would
  // take the queue past its bound, or when writing to the session failed.
  Result<void> push(std::string_view bytes);
  // Bytes still to be written.
  std::size_t queued() const;

  // The writer's side. Takes the first chunk waiting into `chunk`; false when nothing
  // waits or the queue is closed. The chunk counts as queued until `written`.
  bool take(std::string& chunk);
  // `count` bytes of the chunks taken have been written.
  void written(std::size_t count);
  // Writing failed: what waits is dropped, and every later push answers `error`.
  void fail(std::string error);
  // The session is gone: what waits is dropped and the writer stops.
  void close();
  bool closed() const;
  // Raised whenever there is something new for the writer: input, or the close.
  const platform::PtyWake& wake() const { return wake_; }

 private:
  const std::size_t bound_;
  mutable std::mutex mutex_;
  std::deque<std::string> chunks_;
  std::size_t queued_ = 0;  // in `chunks_` and taken but not yet written
  std::optional<std::string> error_;
  bool closed_ = false;
  platform::PtyWake wake_;
};

// The writer's whole life, on the calling thread: writes what `queue` holds as the terminal
// takes it, until the queue is closed, the session is hung up or a write fails.
void write_session_input(platform::PtyInput& input, InputQueue& queue);

// Runs `write_session_input` on a new detached thread; fails when none can start.
Result<void> start_session_writer(std::unique_ptr<platform::PtyInput> input, std::shared_ptr<InputQueue> queue);

}  // namespace zk
