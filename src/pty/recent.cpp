#include "pty/recent.h"

namespace zk {

void RecentOutput::append(std::string_view text) {
  buffer_.append(text);
  // Let go of the oldest part once a quarter more than is kept piled up, so that each byte
  // is moved only a few times.
  if (buffer_.size() > keep_ + keep_ / 4) {
    buffer_.erase(0, buffer_.size() - keep_);
    cut_ = true;
  }
}

std::string RecentOutput::text() const {
  std::size_t from = buffer_.size() > keep_ ? buffer_.size() - keep_ : 0;
  if (!cut_ && from == 0) return buffer_;
  const std::size_t line = buffer_.find('\n', from);
  if (line != std::string::npos) return buffer_.substr(line + 1);
  while (from < buffer_.size() && (static_cast<unsigned char>(buffer_[from]) & 0xC0) == 0x80) ++from;
  return buffer_.substr(from);
}

}  // namespace zk
