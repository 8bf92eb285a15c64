/*
 * Reloads the page when its web process dies, or puts a notice in the window once deaths come too
 * close together. One heap-held record per view carries the count of recent ends and the notice,
 * and the termination handler and the notice's button both work on it. Each death first runs the
 * caller's callback, then asks the count whether to reload or give up. The button clears the count
 * and takes the same reload path.
 */
#include "shell/page_recovery.h"

#include "lib/log.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace zk::shell {

// Ends are kept oldest first, so expired ones leave from the front. With ends at 0 s, 30 s and 59
// s the third answers false; had it come at 60 s, the one at 0 s would have been dropped and the
// page reloaded.
bool WebProcessEnds::reload_after(Clock::time_point now) {
  while (!ends_.empty() && now - ends_.front() >= web_process_ends_window) ends_.pop_front();
  ends_.push_back(now);
  return static_cast<int>(ends_.size()) < web_process_ends_allowed;
}

namespace {

// The words "three times within a minute" are fixed here and must follow web_process_ends_allowed
// and web_process_ends_window.
constexpr const char* gave_up_text =
    "The window’s page stopped working three times within a minute, so it was not loaded again. "
    "The tiles’ programs are still running; closing the window ends them.";

struct Watch {
  WebKitWebView* view;
  GtkWidget* window;
  std::function<void()> gone;
  WebProcessEnds ends;
  GtkWidget* notice = nullptr;  // shown in place of the view once the page is given up
};

// With a notice up, the view goes back into the window before the reload; otherwise it never left
// and is only reloaded.
void load_again(Watch& w) {
  if (w.notice != nullptr) {
    gtk_container_remove(GTK_CONTAINER(w.window), w.notice);  // destroys it
    w.notice = nullptr;
    gtk_container_add(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
    g_object_unref(w.view);  // the window holds it again
    gtk_widget_grab_focus(GTK_WIDGET(w.view));
  }
  webkit_web_view_reload(w.view);
}

void show_notice(Watch& w) {
  // A second pass would take another reference and remove a view that is no longer in the window.
  if (w.notice != nullptr) return;
  // The view is kept, out of the window, for the button below.
  g_object_ref(w.view);
  gtk_container_remove(GTK_CONTAINER(w.window), GTK_WIDGET(w.view));
  // The theme's own colours: the window's background is the page's, which the theme's text
  // colour may not stand out on.
  GtkWidget* notice = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkCssProvider* css = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(css, "box { background-color: @theme_bg_color; }", -1, nullptr)) {
    // Added to this one widget's style context, the rule does not reach the box inside it.
    gtk_style_context_add_provider(gtk_widget_get_style_context(notice), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(css);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_vexpand(box, TRUE);
  GtkWidget* label = gtk_label_new(gave_up_text);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  GtkWidget* button = gtk_button_new_with_label("Load the page again");
  gtk_widget_set_halign(button, GTK_ALIGN_CENTER);
  g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     auto* watch = static_cast<Watch*>(data);
                     // Without this the old ends would still count, and the next death could bring
                     // the notice straight back.
                     watch->ends.forget();
                     append_log("web process: the page is loaded again at the user's request");
                     load_again(*watch);
                   }),
                   &w);
  gtk_box_pack_start(GTK_BOX(box), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(notice), box, TRUE, TRUE, 0);
  w.notice = notice;
  gtk_container_add(GTK_CONTAINER(w.window), notice);
  gtk_widget_show_all(notice);
  gtk_widget_grab_focus(button);
}

void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& w = *static_cast<Watch*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // the host's own doing
  if (w.gone) w.gone();
  const std::string why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went past its memory limit" : "died";
  if (w.ends.reload_after(WebProcessEnds::Clock::now())) {
    append_log("web process " + why + ": the page is loaded again and takes the running sessions over");
    load_again(w);
  } else {
    append_log("web process " + why + " for the third time within a minute: the page is not loaded again");
    show_notice(w);
  }
}

}  // namespace

void watch_web_process(WebKitWebView* view, GtkWidget* window, std::function<void()> gone) {
  // The signal connection owns the record and deletes it when the handler is disconnected, at the
  // latest with the view.
  auto* watch = new Watch{view, window, std::move(gone), {}, nullptr};
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(&on_terminated), watch,
                        [](gpointer data, GClosure*) { delete static_cast<Watch*>(data); }, GConnectFlags{});
}

}  // namespace zk::shell
