#include "pty/flow.h"

namespace zk {

OutputFlow::OutputFlow(std::size_t high, std::size_t low) : high_(high), low_(low) {}

void OutputFlow::sent(std::size_t units) {
  std::lock_guard lock(mutex_);
  count_sent(units);
}

void OutputFlow::count_sent(std::size_t units) {
  if (!metered_) return;
  outstanding_ += units;
  if (outstanding_ > high_) holding_ = true;
}

void OutputFlow::deliver(std::string& text, const std::function<void()>& send) {
  std::lock_guard lock(mutex_);
  count_sent(utf16_length(text));
  recent_.append(text);
  send();
}

void OutputFlow::ended(const std::function<void()>& send) {
  std::lock_guard lock(mutex_);
  ended_ = true;
  send();
}

void OutputFlow::attach(const std::function<void(const std::string& recent, bool ended)>& replay) {
  std::lock_guard lock(mutex_);
  const std::string recent = recent_.text();
  metered_ = true;
  outstanding_ = 0;
  holding_ = false;
  count_sent(utf16_length(recent));
  replay(recent, ended_);
  if (!holding_) wake_.raise();
}

void OutputFlow::acknowledged(std::size_t units) {
  std::lock_guard lock(mutex_);
  // Capped at what is outstanding, since the unsigned count would otherwise wrap around to a huge
  // value.
  outstanding_ -= units < outstanding_ ? units : outstanding_;
  if (holding_ && outstanding_ <= low_) {
    holding_ = false;
    wake_.raise();
  }
}

void OutputFlow::release() {
  std::lock_guard lock(mutex_);
  // Nothing sets this back, so later sends are no longer counted.
  metered_ = false;
  outstanding_ = 0;
  holding_ = false;
  wake_.raise();
}

bool OutputFlow::held() const {
  std::lock_guard lock(mutex_);
  return holding_;
}

std::size_t OutputFlow::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (const char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) ++units;  // every lead byte starts a character
    // 0xF0 passes both tests and counts two; 0xC3 0xA9 counts one.
    if (b >= 0xF0) ++units;           // four-byte characters take a surrogate pair
  }
  return units;
}

}  // namespace zk
