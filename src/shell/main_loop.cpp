#include "shell/main_loop.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace zk::shell {

void post_to_main(std::function<void()> work) {
  auto* heap = new std::function<void()>(std::move(work));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string event_script(const std::vector<std::pair<std::string, std::string>>& events) {
  std::string script = "(function(b){if(!b||!b.emit)return;";
  for (const auto& [name, payload] : events) {
    script += "b.emit(";
    script += to_compact(Json(name));
    script += ",";
    script += payload;
    script += ");";
  }
  script += "})(window.__zelkwall);";
  return script;
}

void PageEvents::emit(const std::string& name, const Json& payload) {
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.emplace_back(name, std::move(text));
    if (!scheduled_) scheduled_ = schedule = true;
  }
  // One main-loop turn carries every event queued meanwhile, in order.
  if (schedule) post_to_main([self = shared_from_this()] { self->flush(); });
}

void PageEvents::flush() {
  std::vector<std::pair<std::string, std::string>> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(queue_);
    scheduled_ = false;
  }
  if (view_ == nullptr) return;
  std::erase_if(events, [&](const auto& e) { return !listened_.contains(e.first); });
  if (events.empty()) return;
  const std::string script = event_script(events);
  webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void PageEvents::attach(WebKitWebView* view) { view_ = view; }

void PageEvents::detach() {
  view_ = nullptr;
  listened_.clear();
}

void PageEvents::listen(const std::string& name) { listened_.insert(name); }

void PageEvents::forget_listeners() { listened_.clear(); }

}  // namespace zk::shell
