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

// One event on its way to the page: its payload as JSON text, and for a session's output
// the text itself beside it (the payload then holds only the id).
struct QueuedEvent {
  std::string name;
  std::string payload;
  std::string text;
  bool has_text = false;
};

// Delivers events to the page for the names it listens to; events emitted before the page
// listens, or after the window is gone, are dropped. `emit` may be called from any thread.
// Output that follows output of the same session, with nothing else in between, goes as
// one event.
class PageEvents : public EventSink, public std::enable_shared_from_this<PageEvents> {
 public:
  void emit(const std::string& name, const Json& payload) override;
  void emit_output(const std::string& id, std::string text) override;

  // Main thread only.
  void attach(WebKitWebView* view);
  void detach();
  void listen(const std::string& name);
  void forget_listeners();  // a new page starts with none

 private:
  void flush();
  void queue(QueuedEvent event);

  std::mutex mutex_;
  std::vector<QueuedEvent> queue_;
  bool scheduled_ = false;
  // Main thread only.
  WebKitWebView* view_ = nullptr;
  std::set<std::string> listened_;
};

// The events as one JSON list of [name, payload] pairs, for the page's bridge object; an
// event with its text beside it is [name, payload, k], its text the k-th of `texts`.
std::string event_list(const std::vector<QueuedEvent>& events, std::vector<const std::string*>& texts);

// Joins each session's output event into the one before it when that is output of the
// same session and nothing else came between.
void join_output(std::vector<QueuedEvent>& events);

}  // namespace zk::shell
