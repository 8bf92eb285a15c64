// Output flow of one session: how much of what the reader sent the page has not yet
// shown. The reader holds off while that is above the high mark and goes on once the
// page's acknowledgements bring it down to the low mark, so a program that floods the
// terminal is held back by the terminal's own buffer and nothing is dropped.
#pragma once

#include "contract.h"
#include "platform/pty.h"
#include "pty/recent.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zk {

// Units are UTF-16 code units of the text as delivered in "pty:data": the length the page
// sees and acknowledges. The marks are the page's too (src/contract.json).
inline constexpr std::size_t flow_high_mark = contract::flow_high_mark;
inline constexpr std::size_t flow_low_mark = contract::flow_low_mark;

class OutputFlow {
 public:
  OutputFlow(std::size_t high = flow_high_mark, std::size_t low = flow_low_mark);
  OutputFlow(const OutputFlow&) = delete;
  OutputFlow& operator=(const OutputFlow&) = delete;

  // The reader: `units` more are on their way to the page (counted before they are sent,
  // so an acknowledgement can never come first).
  void sent(std::size_t units);
  // The reader, for each text it sends: counts it as `sent` does, keeps it among the recent
  // output, then runs `send`, all under the flow's lock; so a page that attaches (below)
  // gets each text either in its replay or after it, never both. `send` may take `text`.
  void deliver(std::string& text, const std::function<void()>& send);
  // The reader, once the output has ended: marks it and runs `send`, under the lock as above.
  void ended(const std::function<void()>& send);
  // A new page takes the session over: `replay` gets the recent output and whether the
  // output has ended, under the lock. From then on the session is metered for that page,
  // which acknowledges the replay as it does any output.
  void attach(const std::function<void(const std::string& recent, bool ended)>& replay);
  // The page has shown `units`; more than are outstanding counts as all of them.
  void acknowledged(std::size_t units);
  // The page that acknowledged this session is gone: nothing is outstanding and the
  // reader is not held again until a page attaches.
  void release();
  // Passed the high mark and not yet back down to the low one.
  bool held() const;
  std::size_t outstanding() const;
  // Raised whenever the reader may go on; the reader waits for it beside the terminal.
  const platform::PtyWake& wake() const { return wake_; }

 private:
  void count_sent(std::size_t units);  // under the lock

  const std::size_t high_;
  const std::size_t low_;
  mutable std::mutex mutex_;
  std::size_t outstanding_ = 0;
  bool holding_ = false;
  bool metered_ = true;
  bool ended_ = false;
  RecentOutput recent_;
  platform::PtyWake wake_;
};

// UTF-16 length of well-formed UTF-8 text.
std::size_t utf16_length(std::string_view text);

}  // namespace zk
