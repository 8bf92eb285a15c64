#include "shell/main_loop.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace zk::shell {

namespace {

constexpr const char* deliver_body =
    "const b = window.__zelkwall; if (b && b.emit) for (const [n, p] of JSON.parse(events)) b.emit(n, p);";

}  // namespace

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

std::string event_list(const std::vector<std::pair<std::string, std::string>>& events) {
  std::string list = "[";
  for (const auto& [name, payload] : events) {
    if (list.size() > 1) list += ",";
    list += "[";
    list += to_compact(Json(name));
    list += ",";
    list += payload;
    list += "]";
  }
  list += "]";
  return list;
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
  // One function body for every delivery, the events its argument: the web process
  // compiles the body once, where a new script for every batch (its text holding the
  // events) was compiled and kept each time.
  const std::string list = event_list(events);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "events", g_variant_new_take_string(g_strndup(list.data(), list.size())));
  // Held here and let go after the call: the view does not take the floating reference.
  GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&args));
  webkit_web_view_call_async_javascript_function(view_, deliver_body, -1, arguments, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr);
  g_variant_unref(arguments);
}

void PageEvents::attach(WebKitWebView* view) { view_ = view; }

void PageEvents::detach() {
  view_ = nullptr;
  listened_.clear();
}

void PageEvents::listen(const std::string& name) { listened_.insert(name); }

void PageEvents::forget_listeners() { listened_.clear(); }

}  // namespace zk::shell
