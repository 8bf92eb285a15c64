// Closing the wall: the window's close, the page's restart and the signals that end a
// program all take in the page's pending record before the window goes, so a change made
// just before is kept.
#include "shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>

namespace zk::shell {
namespace {

// How long the page may take to hand over its pending record; a page that hangs or has
// died does not hold the close up for longer.
constexpr unsigned page_wait_ms = 1000;

// Settles once the page has sent its pending record and the host has answered it.
constexpr const char* before_close_body =
    "const b = window.__zelkwall; if (b && typeof b.beforeClose === 'function') await b.beforeClose(); return true;";

}  // namespace

struct CloseCallbacks {
  static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Shell*>(data)->request_close(0);
    return TRUE;  // the window goes once the page is done
  }

  static void page_done(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) g_error_free(error);
    static_cast<Shell*>(data)->finish_close();
  }

  static gboolean page_late(gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    shell->close_timer_ = 0;
    shell->finish_close();
    return G_SOURCE_REMOVE;
  }

  template <int Signal>
  static gboolean on_signal(gpointer data) {
    static_cast<Shell*>(data)->request_close(128 + Signal);
    return G_SOURCE_CONTINUE;
  }
};

void Shell::watch_close_requests() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(&CloseCallbacks::delete_event), this);
}

void Shell::end_on_signals() {
  g_unix_signal_add(SIGTERM, &CloseCallbacks::on_signal<SIGTERM>, this);
  g_unix_signal_add(SIGINT, &CloseCallbacks::on_signal<SIGINT>, this);
  g_unix_signal_add(SIGHUP, &CloseCallbacks::on_signal<SIGHUP>, this);
}

void Shell::request_close(int status) {
  if (closing_) return;
  closing_ = true;
  exit_status_ = status;
  if (view_ == nullptr) {
    finish_close();
    return;
  }
  close_timer_ = g_timeout_add(page_wait_ms, &CloseCallbacks::page_late, this);
  webkit_web_view_call_async_javascript_function(view_, before_close_body, -1, nullptr, nullptr, nullptr, nullptr,
                                                 &CloseCallbacks::page_done, this);
}

void Shell::finish_close() {
  if (close_finished_) return;
  close_finished_ = true;
  if (close_timer_ != 0) {
    g_source_remove(close_timer_);
    close_timer_ = 0;
  }
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);  // on_destroyed runs the shut-down
  } else if (hooks_.window_destroyed) {
    hooks_.window_destroyed();  // no window yet: the shut-down all the same
  }
}

}  // namespace zk::shell
