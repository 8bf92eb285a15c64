// The command bridge in a real window: a test page served on the page scheme calls the
// host through window.__zelkwall and reports what it saw. Runs under Xvfb.
#include "config/context.h"
#include "lib/commands.h"
#include "platform/autostart.h"
#include "shell/main_loop.h"
#include "shell/shell.h"
#include "support/test_env.h"

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace zk::shell {
namespace {

// The output buffer has the encoder's worst-case size, so it cannot run out of room. `size` goes
// in as the capacity and comes back as the bytes written, which the resize cuts the string to.
std::string compress(const std::string& bytes) {
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                        reinterpret_cast<const uint8_t*>(bytes.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// The inline script sets a flag that must stay unset, and the data: iframe is a foreign frame for
// the reach probe. The real work sits in t.js, since a script file is what the policy lets run.
const char* test_page = R"(<!doctype html><html><head><meta charset="utf-8"><title>t</title></head>
<body><iframe src="data:text/html,<p>x</p>"></iframe><script>window.inlineRan = true;</script>
<script src="t.js"></script></body></html>)";

// Each attempt stores its outcome under its name as {ok, value} or {ok, error}, and the host's
// checks read those keys. The calls are awaited one by one, so their order holds: the autostart
// entry is read between enable and disable, and the report is sent before the page tries to
// navigate away.
const char* test_script = R"js(
(async function () {
  const z = window.__zelkwall;
  const r = {};
  async function attempt(name, cmd, args) {
    try { r[name] = { ok: true, value: await z.invoke(cmd, args) }; }
    catch (e) { r[name] = { ok: false, error: String(e) }; }
  }
  z.emit = function (name, payload) { z.invoke("seen_event", { name: name, payload: payload }); };
  await attempt("echo", "echo", { x: [1, "two"], s: "\u00e9\u2028" });
  await attempt("unknown", "Echo", {});
  await attempt("missing", "needs_text", {});
  await attempt("ill_typed", "needs_text", { value: 5 });
  await attempt("pool", "slow_echo", { value: "later" });
  await attempt("throws", "broken", {});
  await attempt("refused", "plugin:window|close", {});
  await attempt("bogus_service", "plugin:nothing|here", {});
  await attempt("updater", "plugin:updater|download_and_install", { version: "9.9.9" });
  await attempt("file_url", "plugin:opener|open_url", { url: "file:///etc/passwd" });
  await attempt("https_url", "plugin:opener|open_url", { url: "https://example.invalid/page?q=1" });
  await attempt("title", "plugin:window|set_title", { title: "Changed title" });
  await attempt("title_bad", "plugin:window|set_title", {});
  await attempt("listen", "plugin:event|listen", { event: "test:ping" });
  await z.invoke("plugin:event|listen", { event: "pty:data" });
  await z.invoke("plugin:event|listen", { event: "pty:exit" });
  await attempt("autostart_on", "plugin:autostart|enable", {});
  await attempt("autostart_now", "plugin:autostart|is_enabled", {});
  await z.invoke("check_autostart", {});
  await attempt("autostart_off", "plugin:autostart|disable", {});
  await attempt("autostart_after", "plugin:autostart|is_enabled", {});
  const answers = document.getElementById("page-answers");
  r.page_answers = answers ? JSON.parse(answers.textContent) : null;
  r.page_answers_in_head = !!answers && answers.parentNode === document.head;
  r.handler_in_page_world = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zelkwall);
  r.secure = window.isSecureContext;
  r.inline_ran = !!window.inlineRan;
  try { r.eval_ran = eval("1 + 1") === 2; } catch (e) { r.eval_ran = false; }
  try { await fetch("https://example.invalid/"); r.fetch_ran = true; } catch (e) { r.fetch_ran = false; }
  r.uuid = typeof crypto.randomUUID();
  r.opened = window.open("https://example.invalid/") !== null;
  const frame = document.querySelector("iframe");
  let frameReach = "none";
  try { frameReach = String(!!(frame.contentWindow.webkit && frame.contentWindow.webkit.messageHandlers.zelkwall)); }
  catch (e) { frameReach = "blocked"; }
  r.frame_reach = frameReach;
  const blank = document.createElement("iframe");
  document.body.appendChild(blank);
  const w = blank.contentWindow;
  r.blank_frame_reach = !!(w && w.webkit && w.webkit.messageHandlers && w.webkit.messageHandlers.zelkwall);
  r.blank_frame_bridge = !!(w && w.__zelkwall);
  await z.invoke("report", { results: r });
  location.href = "https://example.invalid/elsewhere";
})();
)js";

// The entries point into `page` and `script`, so this object has to stay in place and alive while
// a table made from them is in use.
struct PageFiles {
  std::string page = compress(test_page);
  std::string script = compress(test_script);
  std::vector<AssetEntry> entries;
  PageFiles() {
    entries.push_back({"/index.html", {reinterpret_cast<const unsigned char*>(page.data()), page.size()}});
    entries.push_back({"/t.js", {reinterpret_cast<const unsigned char*>(script.data()), script.size()}});
  }
};

// Only an unset DISPLAY sends the test to Xvfb; an empty one still counts as a display.
bool under_display() { return std::getenv("DISPLAY") != nullptr; }

// Runs this one test again inside a private X server; false when that is not possible.
int rerun_under_xvfb() {
  char self[4096];
  // readlink writes no terminating zero, so one byte of the buffer is held back for it.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return -1;
  self[n] = '\0';
  // googletest knows a current test only while one is running, so this must be called from inside
  // a test body.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter becomes Suite.Name, so the child runs this single test. xvfb-run sets DISPLAY for
  // it, so the child takes the other branch and does not start itself again.
  const std::string command = std::string("xvfb-run -a -s '-screen 0 1600x1000x24' '") + self +
                              "' --gtest_filter=" + info->test_suite_name() + "." + info->name();
  // Zero means that the child ran and passed. A failed check in the child or a missing xvfb-run
  // gives another value, which fails the caller's assertion.
  return std::system(command.c_str());
}

class BridgeTest : public test::TempHome {};

// The page runs its probes first and reports once; the host then checks that report, the events,
// the blocked navigation and the folder chooser. The restart has to stay near the end because it
// destroys the window that the earlier steps use.
TEST_F(BridgeTest, PageCallsReachTheHostAndNothingElseDoes) {
  if (!under_display()) {
    ASSERT_EQ(rerun_under_xvfb(), 0);
    return;
  }
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  GlibExecutor executor;
  CommandTable table(executor);
  std::optional<Json> results;
  std::vector<Json> seen;
  std::vector<Json> seen_payloads;
  table.add_event("echo", [](const Args& a) { return Reply::of(Json{{"x", a.any("x")}, {"s", a.text("s")}}); });
  table.add_event("needs_text", [](const Args& a) { return Reply::of(a.text("value")); });
  table.add_pool("slow_echo", nullptr, [](const Args& a) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Reply::of(a.text("value"));
  });
  // The second argument is the answer given when the handler throws: the page gets "fallback" as
  // an ordinary value and never sees the exception.
  table.add_pool("broken", "fallback", [](const Args&) -> Reply { throw std::runtime_error("inside"); });
  // The page's first reads: answered in the page itself when their answers are at hand.
  table.add_event("first_read", [](const Args&) { return Reply::of(Json{{"text", "</script><b>\u00e9"}}); });
  table.add_event("port_read", [](const Args&) { return Reply::of(7790); });
  table.add_event("report", [&](const Args& a) {
    results = a.any("results");
    return Reply::of(nullptr);
  });
  std::string autostart_entry;
  table.add_event("check_autostart", [&](const Args&) {
    // The file is read during the page's call, while autostart is still on. By the time of the
    // report the page has already disabled it again.
    autostart_entry = test::read_file(platform::autostart_entry_path());
    return Reply::of(nullptr);
  });
  // Names and payloads are pushed together, so the same index in both lists belongs to one event.
  table.add_event("seen_event", [&](const Args& a) {
    seen.push_back(a.any("name"));
    seen_payloads.push_back(a.any("payload"));
    return Reply::of(nullptr);
  });

  // The user's default browser, as far as this test's home knows: it writes down what it opens.
  const std::string opened = tmp + "/opened.txt";
  // In `sh -c script sh %u` the second sh fills $0, so the URL arrives as $1. echo ends it with a
  // newline, which the comparison further down includes.
  test::write_file(home + "/.local/share/applications/zk-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test browser\nExec=sh -c 'echo \"$1\" > " + opened +
                       "' sh %u\nMimeType=x-scheme-handler/https;\n");
  test::write_file(config + "/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=zk-test-browser.desktop\n");

  // Declared before the shell, so it is destroyed after it and the served bytes outlast their
  // user.
  PageFiles files;
  config::AppContext context = config::build_context(embedded_assets());
  // The window, permissions and the rest stay as the build defines them; only the served files are
  // swapped for the test page.
  context.assets = AssetTable{files.entries, ""};
  auto events = std::make_shared<PageEvents>();
  bool setup_ran = false;
  bool destroyed = false;
  int pages_started = 0;
  // Of the five reads listed, two can be answered in the page. needs_text fails without its value,
  // slow_echo is a pool command and no_such_read is not in the table.
  Shell shell(std::move(context), table, executor, events,
              ShellHooks{[&] { setup_ran = true; },
                         [&] { destroyed = true; },
                         [&] { ++pages_started; },
                         {"first_read", "port_read", "needs_text", "slow_echo", "no_such_read"}});
  // Services and scheme are registered before the window is created, because its page is served on
  // that scheme and calls those services as it loads.
  shell.register_services(table);
  shell.register_page_scheme();
  shell.create_main_window();
  // The main loop has not been turned yet, so the setup hook must have run inside the calls above.
  EXPECT_TRUE(setup_ran);

  // Turns the main loop without blocking, so the deadline is checked even when no event arrives.
  // The final done() decides the result, so a condition met on the last turn still counts.
  auto spin_until = [](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return done();
  };
  ASSERT_TRUE(spin_until([&] { return results.has_value(); })) << "the page never reported";
  const Json& r = *results;
  EXPECT_EQ(pages_started, 1) << "the page's load tells the host once that a new page started";

  // U+2028 is plain text in JSON but ended a line inside script string literals before ES2019, so
  // it shows whether text survives the trip both ways.
  EXPECT_EQ(r["echo"], (Json{{"ok", true}, {"value", {{"s", "\u00e9\u2028"}, {"x", {1, "two"}}}}}));
  // Command names are case-sensitive: "echo" is registered, "Echo" is not.
  EXPECT_EQ(r["unknown"]["error"], "command Echo not found");
  EXPECT_EQ(r["missing"]["error"], "command needs_text missing required key value");
  EXPECT_EQ(r["ill_typed"]["ok"], false);
  EXPECT_NE(r["ill_typed"]["error"].get<std::string>().find("invalid args `value`"), std::string::npos);
  EXPECT_EQ(r["pool"]["value"], "later");
  EXPECT_EQ(r["throws"]["value"], "fallback");
  // An ungranted command of a real service and a made-up service get the same kind of answer, "not
  // allowed", where an unknown plain command is "not found".
  for (const char* refused : {"refused", "bogus_service"}) {
    EXPECT_EQ(r[refused]["ok"], false) << refused;
    EXPECT_NE(r[refused]["error"].get<std::string>().find("not allowed"), std::string::npos) << refused;
  }
  EXPECT_EQ(r["updater"]["error"], "no update 9.9.9 was offered");
  EXPECT_EQ(r["file_url"]["error"], "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(r["https_url"]["ok"], true) << r["https_url"];
  // The browser is a separate process and may write its file after the page got its answer, hence
  // the wait.
  EXPECT_TRUE(spin_until([&] { return test::read_file(opened) == "https://example.invalid/page?q=1\n"; }))
      << "the default browser got: " << test::read_file(opened);
  EXPECT_EQ(r["title"]["ok"], true);
  EXPECT_STREQ(gtk_window_get_title(shell.window("main")), "Changed title");
  EXPECT_EQ(r["title_bad"]["ok"], false);
  EXPECT_EQ(r["listen"]["ok"], true);
  EXPECT_EQ(r["autostart_on"]["ok"], true) << r["autostart_on"];
  EXPECT_EQ(r["autostart_now"]["value"], true);
  EXPECT_NE(autostart_entry.find(program_file()), std::string::npos) << autostart_entry;
  EXPECT_EQ(r["autostart_off"]["ok"], true);
  EXPECT_EQ(r["autostart_after"]["value"], false);
  // Refused, pool and unknown reads are left for the page to ask.
  EXPECT_EQ(r["page_answers"], (Json{{"first_read", {{"text", "</script><b>\u00e9"}}}, {"port_read", 7790}}));
  // The text of first_read contains a closing script tag, which would cut a script element short
  // if written raw. Getting it back whole through JSON.parse shows that it was escaped.
  EXPECT_EQ(r["page_answers_in_head"], true);
  EXPECT_EQ(r["handler_in_page_world"], false) << "the page's own world must not see the handler";
  // A data: frame has an opaque origin, so looking into it normally throws and gives "blocked";
  // "false" is accepted too.
  EXPECT_NE(r["frame_reach"], "true");
  // A blank iframe shares the page's origin, so the page can look inside it. Neither the handler
  // nor the bridge may turn up there.
  EXPECT_EQ(r["blank_frame_reach"], false);
  EXPECT_EQ(r["blank_frame_bridge"], false);
  // crypto.randomUUID exists only in secure contexts, so the uuid check below depends on this as
  // well.
  EXPECT_EQ(r["secure"], true);
  EXPECT_EQ(r["inline_ran"], false) << "the content-security policy blocks inline scripts";
  EXPECT_EQ(r["eval_ran"], false);
  EXPECT_EQ(r["fetch_ran"], false) << "the page connects only where the policy allows";
  EXPECT_EQ(r["uuid"], "string");
  EXPECT_EQ(r["opened"], false);

  // Events: only names the page listens to arrive, from any thread, in order.
  std::thread([&] {
    // Nobody listens to this name. It is sent first, so if it did get through it would come ahead
    // of the two pings and break the comparison.
    events->emit("test:unheard", Json{{"n", 0}});
    events->emit("test:ping", Json{{"n", 1}});
    events->emit("test:ping", Json{{"n", 2}});
  }).join();
  ASSERT_TRUE(spin_until([&] { return seen.size() >= 2; }));
  EXPECT_EQ(seen, (std::vector<Json>{"test:ping", "test:ping"}));

  // Output reaches the page as the same text whatever it holds, its events of one session
  // joined while nothing else comes between, in order with everything else.
  const std::string tricky = "\x1b[31m\"q\" \\ </script> \u2028 \xF0\x9F\x98\x80 \t\r\n";
  // The length is given because construction from a plain literal would stop at the zero byte and
  // leave just "a".
  const std::string nul = std::string("a\0b", 3);
  seen.clear();
  seen_payloads.clear();
  std::thread([&] {
    // Seven emits become six events: the first two join, s2 breaks the run, and the chunk with the
    // zero byte travels alone, so "again" and "after" stay separate too. The thread is joined
    // before the main loop turns again, so all of them are waiting together.
    events->emit_output("s1", tricky);
    events->emit_output("s1", "more");
    events->emit_output("s2", "other");
    events->emit_output("s1", "again");
    events->emit_output("s1", nul);
    events->emit_output("s1", "after");
    events->emit("pty:exit", Json{{"id", "s1"}, {"code", nullptr}});
  }).join();
  ASSERT_TRUE(spin_until([&] { return seen.size() >= 6; }));
  EXPECT_EQ(seen, (std::vector<Json>{"pty:data", "pty:data", "pty:data", "pty:data", "pty:data", "pty:exit"}));
  EXPECT_EQ(seen_payloads, (std::vector<Json>{{{"id", "s1"}, {"data", tricky + "more"}},
                                              {{"id", "s2"}, {"data", "other"}},
                                              {{"id", "s1"}, {"data", "again"}},
                                              {{"id", "s1"}, {"data", nul}},
                                              {{"id", "s1"}, {"data", "after"}},
                                              {{"id", "s1"}, {"code", nullptr}}}));

  // The page tried to leave for another site: it is still the program's own page.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  // The condition is only a delay, but one that keeps the main loop running, so the attempted
  // navigation gets time to be handled.
  spin_until([&] { return std::chrono::steady_clock::now() > settle; });
  const char* uri = webkit_web_view_get_uri(shell.view());
  ASSERT_NE(uri, nullptr);
  EXPECT_TRUE(is_own_page(uri)) << uri;

  // The folder chooser answers the chosen folder, or null when cancelled.
  auto choose = [&](bool accept) {
    std::optional<Reply> chosen;
    // This calls the host directly, with `true` marking the call as coming from the program's own
    // page. The answer comes only after the dialog is closed, so it is kept in an optional.
    shell.handle_call("plugin:dialog|open", Json{{"directory", true}, {"multiple", false}, {"title", "Pick one"}}, "main",
                      true, [&](Reply answer) { chosen = answer; });
    GtkWidget* dialog = nullptr;
    spin_until([&] {
      // The list belongs to the caller but the windows in it do not, so only the list is freed.
      GList* all = gtk_window_list_toplevels();
      for (GList* w = all; w != nullptr; w = w->next) {
        const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
        if (GTK_IS_FILE_CHOOSER(w->data) && title != nullptr && std::string(title) == "Pick one" &&
            gtk_widget_get_visible(GTK_WIDGET(w->data))) {
          dialog = GTK_WIDGET(w->data);
        }
      }
      g_list_free(all);
      return dialog != nullptr;
    });
    EXPECT_NE(dialog, nullptr) << "no folder chooser appeared";
    // Neither "none" nor "failed" equals an expected answer, so a missing dialog or an error reply
    // fails the comparison at the call.
    if (dialog == nullptr) return Json("none");
    if (accept) {
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), tmp.c_str());
      // The chooser changes folder asynchronously. Accepting before it reports `tmp` could return
      // a different folder.
      spin_until([&] {
        char* current = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool there = current != nullptr && tmp == current;
        g_free(current);
        return there;
      });
    }
    gtk_dialog_response(GTK_DIALOG(dialog), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    spin_until([&] { return chosen.has_value(); });
    return chosen && chosen->ok ? chosen->value : Json("failed");
  };
  // Cancelling is a successful reply holding null, not an error.
  EXPECT_EQ(choose(false), nullptr);
  EXPECT_EQ(choose(true), tmp);

  // A restart answers, then shuts down as closing the window does.
  std::optional<Reply> restart;
  shell.handle_call("plugin:process|restart", Json::object(), "main", true, [&](Reply answer) { restart = answer; });
  ASSERT_TRUE(spin_until([&] { return destroyed; }));
  // Nothing is spun after the destroy hook was seen, so the answer must have arrived by then.
  ASSERT_TRUE(restart.has_value());
  EXPECT_TRUE(restart->ok);
  EXPECT_TRUE(shell.restart_requested());
  EXPECT_EQ(shell.window("main"), nullptr);

  // Calls that do not come from the program's own page reach nothing.
  std::optional<Reply> foreign;
  // The same command answered the page earlier, so only the `false` origin flag differs in kind.
  // The refusal is given within the call itself, as no loop turns before the check.
  shell.handle_call("echo", Json{{"x", 1}, {"s", ""}}, "main", false, [&](Reply answer) { foreign = answer; });
  ASSERT_TRUE(foreign.has_value());
  EXPECT_FALSE(foreign->ok);
}

}  // namespace
}  // namespace zk::shell
