// When the web process under the page dies (an engine crash, the out-of-memory killer), the
// page is loaded again: the sessions go on in the host and the new page takes them over. A
// web process that keeps dying is not started for ever: at the third end within a minute
// the window says so instead, and offers to load the page once more.
#pragma once

#include <chrono>
#include <deque>
#include <functional>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace zk::shell {

inline constexpr int web_process_ends_allowed = 3;
inline constexpr std::chrono::seconds web_process_ends_window{60};

// The ends of the web process, one at a time: whether the page is to be loaded again.
class WebProcessEnds {
 public:
  using Clock = std::chrono::steady_clock;
  // Notes an end at `now`; false when it is the third within the window.
  bool reload_after(Clock::time_point now);
  // The user asked for the page once more: the count starts again.
  void forget() { ends_.clear(); }

 private:
  std::deque<Clock::time_point> ends_;
};

// Watches `view`, the one child of `window`, for the death of its web process. `gone` runs
// first at each death (nothing more is to be delivered to the dead page).
void watch_web_process(WebKitWebView* view, GtkWidget* window, std::function<void()> gone);

}  // namespace zk::shell
