#include "shell/shell.h"

#include "build_config.h"
#include "shell/bridge_scripts.h"
#include "shell/grant.h"
#include "shell/page_recovery.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace zk::shell {
namespace {

// The origin (scheme, host, port) of a URL, or "" when it has none.
std::string origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return {};
  const auto end = url.find_first_of("/?#", sep + 3);
  return std::string(url.substr(0, end));
}

void finish_not_found(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// One page call waiting for its answer; answers "dropped" if nothing else did.
class PendingReply {
 public:
  // Takes references of its own on the reply and the context, because a service may answer long
  // after the message signal has returned.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, Json id)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        id_(std::move(id)) {}
  ~PendingReply() {
    // Everything the clean-up needs is copied out of the object, since a posted clean-up runs
    // after the object is gone.
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* context = context_;
    const bool answered = answered_;
    Json id = std::move(id_);
    // WebKit's objects belong to the main thread, whichever thread let go of the call last.
    auto finish = [reply, context, answered, id = std::move(id)] {
      if (!answered) {
        const std::string text = to_compact(Json{{"id", id}, {"ok", false}, {"error", "the call was dropped"}});
        JSCValue* value = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    // True on the thread that is running the default main loop, where the clean-up can happen at
    // once; other threads have it posted there.
    if (g_main_context_is_owner(g_main_context_default())) {
      finish();
    } else {
      post_to_main(std::move(finish));
    }
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void send(const Reply& r) {
    // The first answer wins and later ones are ignored. Setting the flag also keeps the destructor
    // from sending its "dropped" error.
    if (answered_) return;
    answered_ = true;
    // The page gets its own id back with the outcome, such as {"id":7,"ok":true,"value":null} or
    // {"id":7,"ok":false,"error":"window not found"}.
    Json envelope{{"id", id_}, {"ok", r.ok}};
    if (r.ok) {
      envelope["value"] = r.value;
    } else {
      envelope["error"] = r.error;
    }
    const std::string text = to_compact(envelope);
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  Json id_;
  bool answered_ = false;
};

// The window's own background is the configured colour, as the view's is: the window shows
// it until the view is revealed.
constexpr int caret_phase_ms = 60 * 60 * 1000;  // a whole blink: on, then off

// The window's own background is the configured colour, as the view's is: the window shows
// it until the view is revealed.
void paint_background(GtkWidget* window, const GdkRGBA& color) {
  gchar* value = gdk_rgba_to_string(&color);  // written without the locale
  const std::string css = std::string("window { background-color: ") + value + "; }";
  g_free(value);
  GtkCssProvider* provider = gtk_css_provider_new();
  if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  g_object_unref(provider);
}

}  // namespace

struct ShellCallbacks {
  static void serve(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_own_page(uri)) return finish_not_found(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = serve_asset(self->context_.assets, path != nullptr ? path : "/");
    if (!served) return finish_not_found(request);
    if (served->key == "/index.html") {
      // The page's first reads are answered in the page itself: its start waits for no round
      // trip, and each load of the page gets the answers of that moment.
      if (!self->hooks_.page_reads.empty()) {
        served->bytes = with_page_answers(std::move(served->bytes), self->page_answers());
      }
      // Nor does it wait for its stylesheets and script to be asked for one by one.
      served->bytes = with_page_files(std::move(served->bytes), self->context_.assets);
    }
    // The GBytes takes the string over and deletes it when its last reference goes, so WebKit can
    // go on reading the stream after this function has returned, without a second copy.
    auto* text = new std::string(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(text->data(), text->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, text);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    // These headers replace all others: the content type has to be among them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy",
                                content_security_policy(self->context_.assets.script_hash).c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // Each load has to come back to this function, because the index page can carry answers that
    // held only when it was served.
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    static_cast<Shell*>(data)->on_message(value, reply);
    return TRUE;
  }

  static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer data) {
    auto* self = static_cast<Shell*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_page(target)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    // A link the user followed goes to the default browser, within the opener's scope.
    const auto kind = webkit_navigation_action_get_navigation_type(action);
    if (webkit_navigation_action_is_user_gesture(action) && kind == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        !is_own_page(target) && url_in_scope(self->context_.permissions, target)) {
      launch_default_handler(target, [](Result<void>) {});
    }
    return TRUE;
  }

  static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* shell = static_cast<Shell*>(data);
    if (event == WEBKIT_LOAD_FINISHED) shell->reveal();  // also after a failed load
    // A new document starts with no event listeners of its own.
    if (event != WEBKIT_LOAD_COMMITTED) return;
    shell->events_->forget_listeners();
    // Runs after the old document's listeners are forgotten, so what the hook emits cannot go to
    // them.
    if (shell->hooks_.page_started) shell->hooks_.page_started();
  }

  static void destroyed(GtkWidget*, gpointer data) { static_cast<Shell*>(data)->on_destroyed(); }
};

std::string page_url(std::string_view page) {
  return std::string(page_scheme) + "://" + std::string(page_host) + "/" + std::string(page);
}

bool is_own_page(std::string_view uri) {
  const std::string base = std::string(page_scheme) + "://" + std::string(page_host);
  return uri == base || uri.starts_with(base + "/");
}

std::string content_security_policy(std::string_view script_hash) {
  std::string connect = "'self'";
  const std::string realtime = origin_of(build::realtime_url);
  if (!realtime.empty()) connect += " " + realtime;
  std::string script = "'self'";
  // The hash goes in as it stands, so it must already be a complete policy source, quotes
  // included.
  if (!script_hash.empty()) script += " " + std::string(script_hash);
  return "default-src 'self'; script-src " + script +
         "; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src " +
         connect +
         "; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; base-uri 'none'; "
         "form-action 'none'; frame-ancestors 'none'";
}

Shell::Shell(config::AppContext context, const CommandTable& commands, Executor& executor,
             std::shared_ptr<PageEvents> events, ShellHooks hooks)
    : context_(std::move(context)),
      commands_(commands),
      executor_(executor),
      events_(std::move(events)),
      hooks_(std::move(hooks)) {}

Shell::~Shell() {
  if (window_ != nullptr) {
    // Disconnected before the window is destroyed, so that on_destroyed, and with it the
    // window_destroyed hook, does not run on a Shell that is being taken down.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
}

void Shell::register_page_scheme() {
  WebKitWebContext* web = webkit_web_context_get_default();
  // WebKit keeps `this` as a plain pointer and hands it to serve on each request, so the Shell
  // must outlive the page's loads.
  webkit_web_context_register_uri_scheme(web, std::string(page_scheme).c_str(), &ShellCallbacks::serve, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web),
                                                        std::string(page_scheme).c_str());
}

void Shell::create_main_window() {
  const config::WindowDefinition& def = context_.windows.front();
  label_ = def.label;

  content_ = webkit_user_content_manager_new();
  g_signal_connect(content_, (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
                   G_CALLBACK(&ShellCallbacks::message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, bridge_handler, bridge_world);
  const std::string own = page_url("*");
  const char* allow[] = {own.c_str(), nullptr};
  WebKitUserScript* page_side = webkit_user_script_new(page_world_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  WebKitUserScript* bridge_side =
      webkit_user_script_new_for_world(bridge_world_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, bridge_world, allow, nullptr);
  webkit_user_content_manager_add_script(content_, page_side);
  webkit_user_content_manager_add_script(content_, bridge_side);
  webkit_user_script_unref(page_side);
  webkit_user_script_unref(bridge_side);

  // A caret shows steadily: it changes phase once in half an hour. The field that holds the
  // focus nearly all day is a terminal's hidden input, whose caret nobody sees; blinking
  // there made the web view redraw and the display clock run about 40 times a second on an
  // idle wall. (Turning blinking off instead makes this web engine, drawing without the
  // graphics card, redraw a focused field at every frame.) The terminals' own cursors do not
  // blink either. The web processes read the setting from this process.
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", caret_phase_ms, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // The paste key runs the web view's paste command, which takes every text form that the
  // desktop's programs put on the clipboard (the clipboard API reads only some of them).
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // Without a GPU the page paints on the processor. With GL compositing on software GL (as
  // under Xvfb) a sheet took 0.3-1 s to show and a key's echo half again as long as in a
  // bare page; drawn this way both are as quick as the bare page.
  webkit_settings_set_hardware_acceleration_policy(settings, hooks_.gl_compositing
                                                                 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                 : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_get_default(),
                                       "user-content-manager", content_, "settings", settings, nullptr));
  g_object_unref(settings);
  const GdkRGBA background{def.background.red / 255.0, def.background.green / 255.0, def.background.blue / 255.0,
                           def.background.alpha / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&ShellCallbacks::decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(&ShellCallbacks::create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&ShellCallbacks::load_changed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, def.title.c_str());
  gtk_window_set_default_size(window, def.width, def.height);
  GdkGeometry hints{};
  hints.min_width = def.min_width;
  hints.min_height = def.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (context_.icon) {
    const config::WindowIcon& icon = *context_.icon;
    GBytes* pixels = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_bytes(pixels, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
    g_bytes_unref(pixels);
  }
  paint_background(window_, background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  if (!def.shell_file_drop) gtk_drag_dest_unset(GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&ShellCallbacks::destroyed), this);
  watch_web_process(view_, window_, [events = events_] { events->forget_listeners(); });
  watch_close_requests();

  events_->attach(view_);
  // The terminals' screen reader mode follows the desktop's word that a screen reader runs.
  screen_reader_ = std::make_unique<ScreenReaderWatch>([events = events_](bool enabled) {
    events->emit("a11y:screen-reader", Json{{"enabled", enabled}});
  });
  // The view stays hidden until its page has started (see reveal): the window shows its
  // background meanwhile.
  gtk_widget_show(window_);
  gtk_window_present(window);
  webkit_web_view_load_uri(view_, page_url(def.page).c_str());
  if (hooks_.setup) hooks_.setup();
}

GtkWindow* Shell::window(std::string_view label) const {
  if (window_ == nullptr || label != label_) return nullptr;
  return GTK_WINDOW(window_);
}

void Shell::focus_main_window() {
  // The label comes from the configuration, so this finds the window only if the first one defined
  // is called "main".
  GtkWindow* main = window("main");
  if (main == nullptr) return;
  gtk_window_deiconify(main);
  gtk_window_present(main);
}

void Shell::on_destroyed() {
  events_->detach();
  // Both pointers are cleared before the hook runs, so that a hook asking for the window gets null
  // instead of a dying widget.
  window_ = nullptr;
  view_ = nullptr;
  if (hooks_.window_destroyed) hooks_.window_destroyed();
}

void Shell::reveal() {
  // Each page call and each finished load comes through here; once the view is visible, the focus
  // is left where the user put it.
  if (view_ == nullptr || gtk_widget_get_visible(GTK_WIDGET(view_))) return;
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void Shell::on_message(JSCValue* message, WebKitScriptMessageReply* reply) {
  reveal();
  std::optional<Json> call;
  if (jsc_value_is_string(message)) {
    char* text = jsc_value_to_string(message);
    call = parse_json(text);
    g_free(text);
  }
  // A call is a JSON array of id, name and arguments, such as
  // [7,"plugin:window|set_title",{"title":"Notes"}]. Other shapes get a plain error, as there may
  // be no id to answer with.
  if (!call || !call->is_array() || call->size() != 3 || !(*call)[0].is_number_integer() || !(*call)[1].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed call");
    return;
  }
  // Shared, because the answer callback can be copied from holder to holder; when the last copy
  // goes without answering, the destructor reports the call as dropped.
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message), (*call)[0]);
  // The address is read afresh for each call. Without a view or an address the call counts as
  // foreign and handle_call refuses it.
  const char* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  const bool local = uri != nullptr && is_own_page(uri);
  Json args = std::move((*call)[2]);
  if (args.is_null()) args = Json::object();
  handle_call((*call)[1].get<std::string>(), args, label_, local, [pending](Reply r) { pending->send(r); });
}

Json Shell::page_answers() const {
  Json answers = Json::object();
  for (const std::string& name : hooks_.page_reads) {
    // Runs while the page's own document waits to be served, so a slow read here delays the start
    // of the page.
    std::optional<Reply> r = commands_.answer_now(name);
    if (r && r->ok) answers[name] = std::move(r->value);
  }
  return answers;
}

void Shell::handle_call(std::string_view name, const Json& args, std::string_view window_label, bool local_page,
                        ReplyFn answer) {
  if (!local_page) {
    answer(Reply::fail("only the program's own page may call the host"));
    return;
  }
  // A shell service is checked against the window's grant before its arguments are read.
  const bool service = name.starts_with("plugin:");
  if (service) {
    const Verdict verdict = check_service(context_.permissions, name, window_label, true);
    if (verdict != Verdict::allowed) return answer(Reply::fail(refusal_text(verdict, name, window_label)));
  }
  if (commands_.dispatch(name, args, answer)) return;
  answer(Reply::fail(service ? unavailable_text(name) : not_found_text(name)));
}

}  // namespace zk::shell
