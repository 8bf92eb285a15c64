// The GLib side of the host's threading: work handed to the main loop, the blocking pool,
// and host events delivered to the page.
#pragma once

#include "lib/event_sink.h"
#include "lib/executor.h"
#include "lib/thread_pool.h"

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace zk::shell {

// Runs `work` on the main loop, from any thread.
void post_to_main(std::function<void()> work);

class GlibExecutor : public Executor {
 public:
  GlibExecutor() : pool_(8) {}
  void post_pool(std::function<void()> work) override { pool_.post(std::move(work)); }
  void post_main(std::function<void()> work) override { post_to_main(std::move(work)); }

 private:
  ThreadPool pool_;
};

// Delivers events to the page for the names it listens to; events emitted before the page
// listens, or after the window is gone, are dropped. `emit` may be called from any thread.
class PageEvents : public EventSink, public std::enable_shared_from_this<PageEvents> {
 public:
  void emit(const std::string& name, const Json& payload) override;

  // Main thread only.
  void attach(WebKitWebView* view);
  void detach();
  void listen(const std::string& name);
  void forget_listeners();  // a new page starts with none

 private:
  void flush();

  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> queue_;  // name, payload as JSON text
  bool scheduled_ = false;
  // Main thread only.
  WebKitWebView* view_ = nullptr;
  std::set<std::string> listened_;
};

// The events as one JSON list of [name, payload] pairs, for the page's bridge object.
std::string event_list(const std::vector<std::pair<std::string, std::string>>& events);

}  // namespace zk::shell
