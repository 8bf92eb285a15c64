// The shell services the page calls by "plugin:<plugin>|<service>", each checked against the
// window's grant first.
#include "lib/executor.h"
#include "lib/log.h"
#include "lib/utf8.h"
#include "platform/autostart.h"
#include "platform/folders.h"
#include "shell/grant.h"
#include "shell/shell.h"

#include <gio/gio.h>

#include <cstdio>
#include <gtk/gtk.h>

namespace zk::shell {
namespace {

// What a file dialog needs once open_dialog has returned: allocated there, passed through the
// signal as a raw pointer and deleted by dialog_response.
struct DialogCall {
  ReplyFn answer;
  bool multiple = false;
};

// The answer is a string for one file, an array of strings when several may be chosen, and null
// when the dialog was cancelled or closed.
void dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (call->multiple) {
      result = Json::array();
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n != nullptr; n = n->next) {
        // File names can hold bytes that are not UTF-8, while JSON text has to be UTF-8, so each
        // name is converted first.
        result.push_back(to_valid_utf8(static_cast<char*>(n->data)));
      }
      g_slist_free_full(names, g_free);
    } else if (char* name = gtk_file_chooser_get_filename(chooser)) {
      result = to_valid_utf8(name);
      g_free(name);
    }
  }
  // The callback is moved out first because it lives inside `call`; it runs last, when the
  // dialog's own state is already released.
  ReplyFn answer = std::move(call->answer);
  delete call;
  g_object_unref(dialog);
  answer(Reply::of(std::move(result)));
}

}  // namespace

void launch_default_handler(const std::string& url, LaunchDone done) {
  auto* heap = new LaunchDone(std::move(done));
  g_app_info_launch_default_for_uri_async(
      url.c_str(), nullptr, nullptr,
      [](GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<LaunchDone> callback(static_cast<LaunchDone*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*callback)({});
        const std::string text = error != nullptr ? error->message : "the URL could not be opened";
        if (error != nullptr) g_error_free(error);
        (*callback)(fail(text));
      },
      heap);
}

void read_primary_selection(ReplyFn answer) {
  GtkClipboard* primary = gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_PRIMARY);
  gtk_clipboard_request_text(
      primary,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<ReplyFn> reply(static_cast<ReplyFn*>(data));
        (*reply)(Reply::of(text != nullptr && *text != '\0' ? Json(to_valid_utf8(text)) : Json(nullptr)));
      },
      new ReplyFn(std::move(answer)));
}

void open_log_file(LaunchDone done) {
  const std::string path = log_file_path();
  if (FILE* f = std::fopen(path.c_str(), "a")) std::fclose(f);
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return done(fail("the log file's path cannot be opened"));
  const std::string text(uri);
  g_free(uri);
  launch_default_handler(text, std::move(done));
}

void Shell::open_url(const std::string& url, ReplyFn answer) {
  if (!url_in_scope(context_.permissions, url)) {
    answer(Reply::fail(url_refusal_text(url)));
    return;
  }
  launch_default_handler(url, [answer = std::move(answer)](Result<void> opened) { answer(Reply::from(opened)); });
}

void Shell::open_dialog(const Args& args, ReplyFn answer) {
  const bool directory = args.optional_flag("directory").value_or(false);
  const bool multiple = args.optional_flag("multiple").value_or(false);
  const auto title = args.optional_text("title");
  const auto folder = args.optional_text("defaultPath");
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title ? title->c_str() : (directory ? "Choose a folder" : "Open"),
                                  window("main"),
                                  directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
                                  "_Open", "_Cancel");
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  if (folder) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder->c_str());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* call = new DialogCall{std::move(answer), multiple};
  g_signal_connect(chooser, "response", G_CALLBACK(&dialog_response), call);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

std::string program_file() {
  std::string path = platform::executable_path().value_or("");
  // Once the file was replaced, the link names the old one as "<path> (deleted)".
  constexpr std::string_view deleted = " (deleted)";
  // "/opt/app (deleted)" has 18 characters and the ending 10, so the 8 of "/opt/app" remain. An
  // unknown path stays empty.
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

void Shell::check_update(ReplyFn answer) {
  executor_.post_pool([this, answer = std::move(answer)]() mutable {
    UpdateCheck check = check_for_update(build_updater_settings());
    executor_.post_main([this, check = std::move(check), answer = std::move(answer)] {
      if (!check) return answer(Reply::fail(check.error()));
      if (!check.value()) return answer(Reply::of(nullptr));
      const UpdateOffer& offer = *check.value();
      offers_[offer.version] = offer;
      answer(Reply::of(Json{{"version", offer.version}, {"notes", offer.notes}}));
    });
  });
}

void Shell::install_update(const std::string& version, ReplyFn answer) {
  auto found = offers_.find(version);
  if (found == offers_.end()) return answer(Reply::fail("no update " + version + " was offered"));
  executor_.post_pool([this, offer = found->second, answer = std::move(answer)]() mutable {
    UpdaterSettings settings = build_updater_settings();
    settings.exe_path = program_file();
    Result<void> installed = download_and_install(settings, offer);
    executor_.post_main(
        [installed = std::move(installed), answer = std::move(answer)] { answer(Reply::from(installed)); });
  });
}

void Shell::screen_reader_service(ReplyFn answer) {
  if (!screen_reader_) return answer(Reply::of(false));
  screen_reader_->when_known([answer = std::move(answer)](bool enabled) { answer(Reply::of(enabled)); });
}

std::string unavailable_text(std::string_view service) {
  const std::string name(service);
  if (name.starts_with("plugin:updater|")) return name + " is not available in this build; use download_and_install";
  return name + " is not available in this build";
}

void Shell::register_services(CommandTable& table) {
  table.add_event("plugin:event|listen", [this](const Args& a) {
    events_->listen(a.text("event"));
    static std::uint64_t next_listener = 0;
    return Reply::of(++next_listener);
  });
  table.add_event("plugin:window|set_title", [this](const Args& a) {
    const std::string title = a.text("title");
    GtkWindow* win = window(label_);
    if (win == nullptr) return Reply::fail("window not found");
    gtk_window_set_title(win, title.c_str());
    return Reply::of(nullptr);
  });
  table.add_event("plugin:window|set_focus", [this](const Args&) {
    GtkWindow* win = window(label_);
    if (win == nullptr) return Reply::fail("window not found");
    gtk_window_present(win);
    return Reply::of(nullptr);
  });
  table.add_event("plugin:window|unminimize", [this](const Args&) {
    GtkWindow* win = window(label_);
    if (win == nullptr) return Reply::fail("window not found");
    gtk_window_deiconify(win);
    return Reply::of(nullptr);
  });
  table.add_deferred("plugin:dialog|open", [this](const Args& a, ReplyFn answer) { open_dialog(a, std::move(answer)); });
  table.add_deferred("plugin:opener|open_url",
                     [this](const Args& a, ReplyFn answer) { open_url(a.text("url"), std::move(answer)); });
  table.add_deferred("plugin:opener|open_log", [](const Args&, ReplyFn answer) {
    open_log_file([answer = std::move(answer)](Result<void> opened) { answer(Reply::from(opened)); });
  });
  table.add_deferred("plugin:clipboard|read_primary",
                     [](const Args&, ReplyFn answer) { read_primary_selection(std::move(answer)); });
  table.add_deferred("plugin:a11y|screen_reader",
                     [this](const Args&, ReplyFn answer) { screen_reader_service(std::move(answer)); });
  table.add_event("plugin:process|restart", [this](const Args&) {
    // The usual shut-down runs first (sessions killed, record saved); the loop's end then re-executes.
    restart_requested_ = true;
    post_to_main([this] { request_close(0); });
    return Reply::of(nullptr);
  });
  table.add_deferred("plugin:updater|check", [this](const Args&, ReplyFn answer) { check_update(std::move(answer)); });
  table.add_deferred("plugin:updater|download_and_install",
                     [this](const Args& a, ReplyFn answer) { install_update(a.text("version"), std::move(answer)); });
  auto autostart = [&table](const char* name, std::function<std::string()> change) {
    table.add_event(name, [change = std::move(change)](const Args&) {
      const std::string error = change();
      return error.empty() ? Reply::of(nullptr) : Reply::fail(error);
    });
  };
  autostart("plugin:autostart|enable", [] { return platform::enable_autostart(program_file()); });
  autostart("plugin:autostart|disable", [] { return platform::disable_autostart(); });
  table.add_event("plugin:autostart|is_enabled", [](const Args&) { return Reply::of(platform::autostart_enabled()); });
}

}  // namespace zk::shell
