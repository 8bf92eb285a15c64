// The window's grant: which shell services the page may call, and the opener's URL scope.
#include "config/permissions.h"
#include "shell/grant.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <set>

namespace zk::shell {
namespace {

TEST(WindowGrant, HoldsEachServiceOnceAndEveryServiceThePageCalls) {
  const config::PermissionSet grant = config::window_grant();
  // 109 services; open_log, through which this build shows the log file; the primary
  // selection's read and the screen reader's status.
  EXPECT_EQ(grant.services.size(), 112u);
  // A set drops repeated names, so equal sizes mean that no service is listed twice.
  EXPECT_EQ(std::set<std::string>(grant.services.begin(), grant.services.end()).size(), grant.services.size());
  for (const char* used : {"plugin:event|listen", "plugin:window|set_title", "plugin:window|set_focus",
                           "plugin:window|unminimize", "plugin:dialog|open", "plugin:opener|open_url",
                           "plugin:opener|open_log", "plugin:process|restart", "plugin:updater|check", "plugin:updater|download_and_install",
                           "plugin:autostart|enable", "plugin:autostart|disable", "plugin:clipboard|read_primary",
                           "plugin:a11y|screen_reader"}) {
    // The check takes the service, the label of the calling window and whether the page is the
    // program's own.
    EXPECT_EQ(check_service(grant, used, "main", true), Verdict::allowed) << used;
  }
}

TEST(WindowGrant, Decisions) {
  // Each refused row breaks a single condition, so the verdict it expects can come from that
  // condition alone. Names are compared exactly: a trailing space or a capital letter makes a
  // service unknown. Labels are too, so `main2` and the empty label count as other windows.
  const config::PermissionSet grant = config::window_grant();
  struct Case {
    const char* service;
    const char* label;
    bool local;
    Verdict verdict;
  } cases[] = {
      {"plugin:window|set_title", "main", true, Verdict::allowed},
      {"plugin:window|is_maximized", "main", true, Verdict::allowed},
      {"plugin:menu|popup", "main", true, Verdict::allowed},
      {"plugin:window|close", "main", true, Verdict::not_granted},
      {"plugin:window|hide", "main", true, Verdict::not_granted},
      {"plugin:window|set_size", "main", true, Verdict::not_granted},
      {"plugin:window|set_title ", "main", true, Verdict::not_granted},
      {"plugin:Window|set_title", "main", true, Verdict::not_granted},
      {"plugin:shell|execute", "main", true, Verdict::not_granted},
      {"plugin:window|set_title", "other", true, Verdict::other_window},
      {"plugin:window|set_title", "main2", true, Verdict::other_window},
      {"plugin:window|set_title", "", true, Verdict::other_window},
      {"plugin:window|set_title", "main", false, Verdict::foreign_page},
      {"plugin:opener|open_url", "main", false, Verdict::foreign_page},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_service(grant, c.service, c.label, c.local), c.verdict) << c.service << " " << c.label << " " << c.local;
    // Whatever the reason, the refusal text must name the service that was asked for.
    if (c.verdict != Verdict::allowed) {
      EXPECT_NE(refusal_text(c.verdict, c.service, c.label).find(c.service), std::string::npos);
    }
  }
}

TEST(WindowGrant, OpenerScope) {
  // The scope goes by the start of the URL. A leading space already puts a web address outside it,
  // and `httpx:` shows that the scheme has to match up to its colon and not merely begin alike.
  const config::PermissionSet grant = config::window_grant();
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:someone@example.com", true},
      {"tel:+4912345", true},
      {"file:///home/user/.config/zelkwall/log.txt", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"zelkwall://app/index.html", false},
      {"data:text/html,hi", false},
      {" https://example.com", false},
      {"httpx://example.com", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(url_in_scope(grant, c.url), c.allowed) << c.url;
  EXPECT_EQ(url_refusal_text("file:///x"), "Not allowed to open url file:///x");
}

TEST(WindowGrant, PatternsMatchAnyRestAfterAStar) {
  // Without a star the whole text must be equal. A star also stands for nothing, as in `tel:`, and
  // what follows it must still match: in `a*c` it covers `bbb`, and the text then has to end in
  // `c`.
  EXPECT_TRUE(pattern_matches("main", "main"));
  EXPECT_FALSE(pattern_matches("main", "mainx"));
  EXPECT_TRUE(pattern_matches("tel:*", "tel:"));
  EXPECT_TRUE(pattern_matches("a*c", "abbbc"));
  EXPECT_FALSE(pattern_matches("a*c", "abbbd"));
}

TEST(WindowGrant, LocalPagesAreTheProgramsOwnSchemeAndHost) {
  // The host must be exactly `app`. `app.evil` is a longer host, in `app@evil` the host is `evil`
  // and `app` a user name, and a port is refused as well. A missing path is accepted.
  struct Case {
    const char* uri;
    bool own;
  } cases[] = {
      {"zelkwall://app/index.html", true}, {"zelkwall://app/", true},        {"zelkwall://app", true},
      {"zelkwall://app.evil/", false},     {"zelkwall://app@evil/", false},  {"zelkwall://app:1/", false},
      {"zelkwall://other/", false},        {"https://app/index.html", false}, {"about:blank", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_page(c.uri), c.own) << c.uri;
  // Ties the two functions together: the address the program builds for its page must pass its own
  // check.
  EXPECT_TRUE(is_own_page(page_url("index.html")));
}

}  // namespace
}  // namespace zk::shell
