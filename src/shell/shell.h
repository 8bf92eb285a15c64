// The desktop shell: the window "main" with its web view, the page scheme, the command
// bridge and the services the page may call. Main thread only.
#pragma once

#include "config/context.h"
#include "lib/commands.h"
#include "lib/updater.h"
#include "shell/main_loop.h"
#include "shell/screen_reader.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace zk::shell {

inline constexpr std::string_view page_scheme = "zelkwall";
inline constexpr std::string_view page_host = "app";

// "zelkwall://app/" + page.
std::string page_url(std::string_view page);
// True for the program's own pages: scheme "zelkwall", host "app".
bool is_own_page(std::string_view uri);
// The content-security policy sent with every page file.
std::string content_security_policy(std::string_view script_hash);

struct ShellHooks {
  std::function<void()> setup;             // runs once the window "main" exists
  std::function<void()> window_destroyed;  // runs when the window "main" is destroyed
  std::function<void()> page_started;      // runs whenever a new page is committed in it
  std::vector<std::string> page_reads;     // commands answered in the page document
  bool gl_compositing = false;             // the page paints with GL compositing (a GPU is there)
};

class Shell {
 public:
  Shell(config::AppContext context, const CommandTable& commands, Executor& executor,
        std::shared_ptr<PageEvents> events, ShellHooks hooks);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Registers the page scheme; once, before any window.
  void register_page_scheme();
  // Creates the window "main", loads its page, then runs the setup step.
  void create_main_window();
  // The window with this label, or null.
  GtkWindow* window(std::string_view label) const;
  // Un-minimises, then focuses the window "main"; nothing when there is none.
  void focus_main_window();
  // Set once the page asked for a restart; the window is then destroyed.
  bool restart_requested() const { return restart_requested_; }

  // Ends the wall as closing its window does: the page's pending record is taken in first
  // (a short, bounded wait for the page), then the window goes and the shut-down runs.
  // `status` becomes the process's exit status; a second request changes nothing.
  void request_close(int status);
  int exit_status() const { return exit_status_; }
  // SIGTERM, SIGINT and SIGHUP end the wall through request_close with 128 + the signal.
  void end_on_signals();

  // One call from the page; `answer` is called exactly once.
  void handle_call(std::string_view name, const Json& args, std::string_view window_label, bool local_page,
                   ReplyFn answer);

  // Registers the shell's services ("plugin:<plugin>|<service>") in the command table that
  // this shell serves; once, before the window is created.
  void register_services(CommandTable& table);

  const config::AppContext& context() const { return context_; }
  WebKitWebView* view() const { return view_; }

 private:
  void open_url(const std::string& url, ReplyFn answer);
  void open_dialog(const Args& args, ReplyFn answer);
  void check_update(ReplyFn answer);
  void install_update(const std::string& version, ReplyFn answer);
  void screen_reader_service(ReplyFn answer);
  void on_message(JSCValue* message, WebKitScriptMessageReply* reply);
  // Shows the web view once its page has started: at the page's first call, or when its
  // load ends, whichever comes first. A view shown from the start has the web engine paint
  // an empty first frame, which the host copies into the window (10-25 ms) while the page
  // waits for its document; so the first frame shown is the page's own.
  void reveal();
  // The answers of the page's first reads, by command name; a read that fails is left out.
  Json page_answers() const;
  void on_destroyed();
  // The window's close button and the window manager's close go through request_close.
  void watch_close_requests();
  void finish_close();

  friend struct ShellCallbacks;
  friend struct CloseCallbacks;

  config::AppContext context_;
  const CommandTable& commands_;
  Executor& executor_;
  std::shared_ptr<PageEvents> events_;
  ShellHooks hooks_;
  WebKitUserContentManager* content_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::string label_;
  bool restart_requested_ = false;
  bool closing_ = false;
  bool close_finished_ = false;
  int exit_status_ = 0;
  unsigned close_timer_ = 0;
  std::map<std::string, UpdateOffer> offers_;  // by version, as the last checks found them
  std::unique_ptr<ScreenReaderWatch> screen_reader_;
};

// The running program's file; after an update replaced it, the new file at the same path.
std::string program_file();

// What a launch with the default handler tells when it is done.
using LaunchDone = std::function<void(Result<void>)>;

// Opens a URL with the user's default handler.
void launch_default_handler(const std::string& url, LaunchDone done);

// The text of the primary selection (what was last selected on the display), or null when
// there is none.
void read_primary_selection(ReplyFn answer);

// The refusal for a granted service that this build does not provide.
std::string unavailable_text(std::string_view service);

// Opens the host's own log file (created when missing) with the default handler. The page
// names no path: file URLs stay outside the opener's scope.
void open_log_file(LaunchDone done);

}  // namespace zk::shell
