#include "pty/input.h"

#include <system_error>
#include <thread>

namespace zk {

namespace {

std::string mebibytes(std::size_t bytes) {
  return std::to_string((bytes + (std::size_t{1} << 20) - 1) >> 20) + " MiB";
}

}  // namespace

InputQueue::InputQueue(std::size_t bound) : bound_(bound) {}

Result<void> InputQueue::push(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (error_) return zk::fail(*error_);
    if (closed_) return zk::fail("the session has ended");
    if (bytes.empty()) return {};
    if (bytes.size() > bound_ - queued_) {
      return zk::fail("input not sent: the program has not read the " + mebibytes(queued_) +
                      " sent before, and at most " + mebibytes(bound_) + " may wait");
    }
    chunks_.emplace_back(bytes);
    queued_ += bytes.size();
  }
  wake_.raise();
  return {};
}

std::size_t InputQueue::queued() const {
  std::lock_guard lock(mutex_);
  return queued_;
}

bool InputQueue::take(std::string& chunk) {
  std::lock_guard lock(mutex_);
  if (closed_ || chunks_.empty()) return false;
  chunk = std::move(chunks_.front());
  chunks_.pop_front();
  return true;
}

void InputQueue::written(std::size_t count) {
  std::lock_guard lock(mutex_);
  queued_ -= count < queued_ ? count : queued_;
}

void InputQueue::fail(std::string error) {
  std::lock_guard lock(mutex_);
  error_ = std::move(error);
  chunks_.clear();
  queued_ = 0;
}

void InputQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    chunks_.clear();
    queued_ = 0;
  }
  wake_.raise();
}

bool InputQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

void write_session_input(platform::PtyInput& input, InputQueue& queue) {
  std::string chunk;
  std::size_t at = 0;
  while (!queue.closed()) {
    if (at == chunk.size()) {
      chunk.clear();
      at = 0;
      if (!queue.take(chunk)) {
        if (!input.wait(queue.wake(), false)) return;
        continue;
      }
    }
    const platform::PtyInput::Written written = input.write_some(std::string_view(chunk).substr(at));
    if (written.error) {
      queue.fail(*written.error);
      return;
    }
    if (written.count > 0) {
      at += written.count;
      queue.written(written.count);
    } else if (!input.wait(queue.wake(), true)) {
      queue.fail("the terminal is closed");
      return;
    }
  }
}

Result<void> start_session_writer(std::unique_ptr<platform::PtyInput> input, std::shared_ptr<InputQueue> queue) {
  platform::PtyInput* raw = input.release();
  try {
    std::thread([raw, queue = std::move(queue)] {
      // Let go of the terminal as soon as the writing ends, so a hang-up is not held up.
      std::unique_ptr<platform::PtyInput> owned(raw);
      write_session_input(*owned, *queue);
    }).detach();
  } catch (const std::system_error& e) {
    delete raw;
    return fail(std::string("failed to start the input writer: ") + e.what());
  }
  return {};
}

}  // namespace zk
