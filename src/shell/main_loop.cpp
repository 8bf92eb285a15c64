#include "shell/main_loop.h"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <memory>

namespace zk::shell {

namespace {

// Output text comes as a string of its own (texts[k]), not written out inside the JSON.
constexpr const char* deliver_body =
    "const b = window.__zelkwall; if (b && b.emit) for (const [n, p, k] of JSON.parse(events)) {"
    " if (k !== undefined) p.data = texts[k]; b.emit(n, p); }";

// The payload of an output event whose text goes beside it.
std::string id_payload(const std::string& id) { return to_compact(Json{{"id", id}}); }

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

std::string event_list(const std::vector<QueuedEvent>& events, std::vector<const std::string*>& texts) {
  std::string list = "[";
  for (const auto& e : events) {
    if (list.size() > 1) list += ",";
    list += "[";
    list += to_compact(Json(e.name));
    list += ",";
    list += e.payload;
    if (e.has_text) {
      list += ",";
      list += std::to_string(texts.size());
      texts.push_back(&e.text);
    }
    list += "]";
  }
  list += "]";
  return list;
}

void join_output(std::vector<QueuedEvent>& events) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (kept > 0 && events[i].has_text) {
      QueuedEvent& last = events[kept - 1];
      if (last.has_text && last.payload == events[i].payload) {
        last.text += events[i].text;
        continue;
      }
    }
    if (kept != i) events[kept] = std::move(events[i]);
    ++kept;
  }
  events.resize(kept);
}

void PageEvents::emit(const std::string& name, const Json& payload) {
  queue({name, payload.dump(-1, ' ', false, Json::error_handler_t::replace), {}, false});
}

void PageEvents::emit_output(const std::string& id, std::string text) {
  // A string passed to the page cannot hold NUL: such output goes inside the JSON.
  if (text.find('\0') != std::string::npos) {
    EventSink::emit_output(id, std::move(text));
    return;
  }
  queue({"pty:data", id_payload(id), std::move(text), true});
}

void PageEvents::queue(QueuedEvent event) {
  bool schedule = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(event));
    if (!scheduled_) scheduled_ = schedule = true;
  }
  // One main-loop turn carries every event queued meanwhile, in order.
  if (schedule) post_to_main([self = shared_from_this()] { self->flush(); });
}

void PageEvents::flush() {
  std::vector<QueuedEvent> events;
  {
    std::lock_guard lock(mutex_);
    events.swap(queue_);
    scheduled_ = false;
  }
  if (view_ == nullptr) return;
  std::erase_if(events, [&](const auto& e) { return !listened_.contains(e.name); });
  if (events.empty()) return;
  join_output(events);
  // One function body for every delivery, the events its arguments: the web process
  // compiles the body once, where a new script for every batch (its text holding the
  // events) was compiled and kept each time.
  std::vector<const std::string*> texts;
  const std::string list = event_list(events, texts);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "events", g_variant_new_take_string(g_strndup(list.data(), list.size())));
  GVariantBuilder strings;
  g_variant_builder_init(&strings, G_VARIANT_TYPE("a{sv}"));
  for (std::size_t k = 0; k < texts.size(); ++k) {
    const std::string key = std::to_string(k);
    g_variant_builder_add(&strings, "{sv}", key.c_str(),
                          g_variant_new_take_string(g_strndup(texts[k]->data(), texts[k]->size())));
  }
  g_variant_builder_add(&args, "{sv}", "texts", g_variant_builder_end(&strings));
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
