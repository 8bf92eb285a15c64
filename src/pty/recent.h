// The recent output of one session, kept so that a page that comes up while the session
// runs (after the web process died) can draw the session's screen and scrollback again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zk {

// About 4000 lines of a wide terminal, with room for colours.
inline constexpr std::size_t recent_output_bytes = std::size_t{1} << 20;

class RecentOutput {
 public:
  explicit RecentOutput(std::size_t keep = recent_output_bytes) : keep_(keep) {}

  // `text` is well-formed UTF-8.
  void append(std::string_view text);
  // The last `keep` bytes or fewer. When older output was let go, it starts after the first
  // line end of what is kept (a cut line or escape sequence would draw as garbage), or at
  // least at a whole character.
  std::string text() const;

 private:
  const std::size_t keep_;
  std::string buffer_;  // the newest output at the end; trimmed in steps, not per append
  bool cut_ = false;    // older output was let go
};

}  // namespace zk
