#include "shell/screen_reader.h"

#include <gio/gio.h>

#include <utility>

namespace zk::shell {

struct ScreenReaderCallbacks {
  static void proxy_ready(GObject*, GAsyncResult* result, gpointer data);
  static void reread(gpointer self) {
    auto* watch = static_cast<ScreenReaderWatch*>(self);
    watch->settle(watch->read());
  }
  static void properties_changed(GDBusProxy*, GVariant*, const gchar* const*, gpointer self) { reread(self); }
  static void owner_changed(GObject*, GParamSpec*, gpointer self) { reread(self); }
};

ScreenReaderWatch::ScreenReaderWatch(std::function<void(bool)> changed) : changed_(std::move(changed)) {
  cancel_ = g_cancellable_new();
  // Not started on demand: asking must not launch the accessibility bus.
  g_dbus_proxy_new_for_bus(G_BUS_TYPE_SESSION, G_DBUS_PROXY_FLAGS_DO_NOT_AUTO_START, nullptr, "org.a11y.Bus",
                           "/org/a11y/bus", "org.a11y.Status", cancel_,
                           &ScreenReaderCallbacks::proxy_ready, this);
}

ScreenReaderWatch::~ScreenReaderWatch() {
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  if (proxy_ != nullptr) {
    g_signal_handlers_disconnect_by_data(proxy_, this);
    g_object_unref(proxy_);
  }
}

void ScreenReaderCallbacks::proxy_ready(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusProxy* proxy = g_dbus_proxy_new_for_bus_finish(result, &error);
  if (proxy == nullptr) {
    // Cancelled means the watch is gone: `data` must not be touched.
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (!cancelled) static_cast<ScreenReaderWatch*>(data)->settle(false);
    return;
  }
  auto* self = static_cast<ScreenReaderWatch*>(data);
  self->proxy_ = proxy;
  g_signal_connect(proxy, "g-properties-changed", G_CALLBACK(&ScreenReaderCallbacks::properties_changed), self);
  // A bus that starts later brings its properties with it.
  g_signal_connect(proxy, "notify::g-name-owner", G_CALLBACK(&ScreenReaderCallbacks::owner_changed), self);
  reread(self);
}

bool ScreenReaderWatch::read() const {
  if (proxy_ == nullptr) return false;
  GVariant* value = g_dbus_proxy_get_cached_property(proxy_, "ScreenReaderEnabled");
  if (value == nullptr) return false;
  const bool on = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  g_variant_unref(value);
  return on;
}

void ScreenReaderWatch::settle(bool value) {
  const bool was_known = known_;
  const bool changed = value != value_;
  known_ = true;
  value_ = value;
  for (auto& answer : std::exchange(waiting_, {})) answer(value);
  if (was_known && changed && changed_) changed_(value);
}

void ScreenReaderWatch::when_known(std::function<void(bool)> answer) {
  if (known_) {
    answer(value_);
  } else {
    waiting_.push_back(std::move(answer));
  }
}

}  // namespace zk::shell
