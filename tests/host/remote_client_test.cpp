#include "remote/remote_client.h"

#include "../fixtures/remote_api/stand_in.h"

#include <gmock/gmock.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

using namespace zk;
using zk::test::RemoteStandIn;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// The body of a reply, or the text of the failure.
std::string text_of(const PostResult& r) { return r ? r.value() : r.error(); }

// Tells a status failure, such as "404 ", from the other kind. An empty text gives false, so a
// caller that needs a message must test for that as well.
bool starts_with_digit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// A loopback port on which nothing listens.
int closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is left at zero by the braces above, so bind picks a free one. With no listen call,
  // and the socket closed again, a connection to it is refused.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

TEST(RemotePost, PostsACompactSortedBodyWithTheTokenOnlyWhenGiven) {
  RemoteStandIn api;
  api.reply("/api/remote/pair", {{"body", "{\"ok\":true}"}});
  // Keys stand out of order at both levels, z before a and y before b, so the body expected below
  // shows that sorting reaches nested objects.
  const Json body = {{"z", 1}, {"a", {{"y", "é"}, {"b", Json::array({3, nullptr})}}}};

  PostResult with = remote_post(api.settings(), "pair", std::string("tok-1"), body);
  PostResult without = remote_post(api.settings(), "pair", std::nullopt, body);

  ASSERT_TRUE(with.ok()) << text_of(with);
  ASSERT_TRUE(without.ok()) << text_of(without);
  EXPECT_EQ(text_of(with), "{\"ok\":true}");
  const std::vector<Json> seen = api.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const Json& r : seen) {
    EXPECT_EQ(r["method"], "POST");
    EXPECT_EQ(r["path"], "/api/remote/pair");
    EXPECT_EQ(r["body"], "{\"a\":{\"b\":[3,null],\"y\":\"é\"},\"z\":1}");
    EXPECT_EQ(RemoteStandIn::header(r, "Content-Type"), "application/json");
    EXPECT_THAT(RemoteStandIn::header(r, "Accept-Encoding").value_or(""), HasSubstr("gzip"));
    EXPECT_EQ(RemoteStandIn::header(r, "Expect"), std::nullopt);
  }
  EXPECT_EQ(RemoteStandIn::header(seen[0], "Authorization"), "Bearer tok-1");
  EXPECT_EQ(RemoteStandIn::header(seen[1], "Authorization"), std::nullopt);
}

TEST(RemotePost, StatusOfFourHundredOrMoreAnswersTheStatusABlankAndTheBody) {
  struct Case {
    const char* path;
    Json spec;
    const char* text;
  };
  // The blank after the number stays even with no body, as in "404 ". The 413 case sends 11 * 1024
  // * 1024 = 11534336 bytes, above the limit of 10485760, and keeps its status rather than turning
  // into a size failure.
  const Case cases[] = {
      {"s401", {{"status", 401}, {"body", "{\"error\":\"bad token\"}"}}, "401 {\"error\":\"bad token\"}"},
      {"s404", {{"status", 404}}, "404 "},
      {"s400", {{"status", 400}, {"body", "nope"}, {"gzip", true}}, "400 nope"},
      // A body that cannot be read counts as empty.
      {"s500", {{"status", 500}, {"body", "half"}, {"cut", true}}, "500 "},
      {"s403", {{"status", 403}, {"body_hex", "c328"}}, "403 "},
      {"s413", {{"status", 413}, {"repeat", 11 * 1024 * 1024}}, "413 "},
  };
  RemoteStandIn api;
  for (const Case& c : cases) api.reply(std::string("/api/remote/") + c.path, c.spec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PostResult r = remote_post(api.settings(), c.path, std::string("t"), Json::object());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(text_of(r), c.text);
  }
}

TEST(RemotePost, ReplyBodyIsBoundedDecodedAndMustBeUtf8) {
  struct Case {
    const char* path;
    Json spec;
    bool ok;
    const char* complaint;  // part of the failure text
  };
  // Both sides of the limit are tried: exactly 10485760 bytes pass and one more fails. That extra
  // byte is sent gzipped, so the count must be taken on the decoded body, as a long run of one
  // letter packs far below the limit.
  const std::size_t limit = remote_max_body;
  const Case cases[] = {
      {"exact", {{"repeat", limit}}, true, ""},
      {"over", {{"repeat", 11 * 1024 * 1024}}, false, "larger than 10485760 bytes"},
      {"over-gzip", {{"repeat", limit + 1}, {"gzip", true}}, false, "larger than 10485760 bytes"},
      {"gzip", {{"body", "{\"code\":\"é\"}"}, {"gzip", true}}, true, ""},
      {"latin1", {{"body_hex", "7b2263223a22e9227d"}}, false, "not valid UTF-8"},
      {"cut", {{"body", "{\"code\":\"A\"}"}, {"cut", true}}, false, ""},
      {"empty", {{"status", 204}}, true, ""},
  };
  RemoteStandIn api;
  for (const Case& c : cases) api.reply(std::string("/api/remote/") + c.path, c.spec);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    PostResult r = remote_post(api.settings(), c.path, std::nullopt, Json::object());
    EXPECT_EQ(r.ok(), c.ok) << text_of(r).substr(0, 200);
    if (c.ok) continue;
    // The full address comes first, which keeps these texts apart from the ones that open with a
    // status.
    EXPECT_THAT(text_of(r), StartsWith(api.base() + "/" + c.path + ": "));
    EXPECT_THAT(text_of(r), HasSubstr(c.complaint));
  }
  EXPECT_EQ(text_of(remote_post(api.settings(), "exact", std::nullopt, Json::object())), std::string(limit, 'a'));
  EXPECT_EQ(text_of(remote_post(api.settings(), "gzip", std::nullopt, Json::object())), "{\"code\":\"é\"}");
}

TEST(RemotePost, FollowsFourRedirectsAndNeverHandsTheTokenOn) {
  RemoteStandIn api;
  // 307 and 308 repeat the method and body, while 303 turns the request into a GET without one,
  // and the 307 after it repeats that GET. The locations come as a path, a full address and a bare
  // name; "hop3" resolves against /hop2 to /hop3.
  api.reply("/api/remote/push", {{"status", 307}, {"location", "/hop1"}});
  api.reply("/hop1", {{"status", 308}, {"location", api.origin() + "/hop2"}});
  api.reply("/hop2", {{"status", 303}, {"location", "hop3"}});  // relative, and from here on a GET
  api.reply("/hop3", {{"status", 307}, {"location", "/hop4"}});
  api.reply("/hop4", {{"body", "{\"paired\":true}"}});

  PostResult r = remote_post(api.settings(), "push", std::string("secret"), Json{{"done", Json::array()}});

  ASSERT_TRUE(r.ok()) << text_of(r);
  EXPECT_EQ(text_of(r), "{\"paired\":true}");
  const std::vector<Json> seen = api.requests();
  ASSERT_EQ(seen.size(), 5u);
  const char* paths[] = {"/api/remote/push", "/hop1", "/hop2", "/hop3", "/hop4"};
  const char* methods[] = {"POST", "POST", "POST", "GET", "GET"};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i]["path"], paths[i]);
    EXPECT_EQ(seen[i]["method"], methods[i]);
    EXPECT_EQ(seen[i]["body"], std::string(methods[i]) == "POST" ? "{\"done\":[]}" : "");
    // Even a redirect within the same origin drops the token; the first request alone carries it.
    EXPECT_EQ(RemoteStandIn::header(seen[i], "Authorization").has_value(), i == 0);
  }
}

TEST(RemotePost, FifthRedirectInARowFailsWithoutASixthRequest) {
  RemoteStandIn api;
  api.reply("/api/remote/pair", {{"status", 302}, {"location", "/r1"}});
  // The requests go to pair, r1, r2, r3 and r4, which makes five; the redirect answered by r4 is
  // the fifth and is not followed, so r5 is scripted but not reached.
  for (int i = 1; i <= 5; ++i) {
    api.reply("/r" + std::to_string(i), {{"status", 302}, {"location", "/r" + std::to_string(i + 1)}});
  }

  PostResult r = remote_post(api.settings(), "pair", std::string("t"), Json::object());

  EXPECT_FALSE(r.ok());
  // The last reply did carry status 302, yet the text must not look like a status failure.
  EXPECT_FALSE(starts_with_digit(text_of(r))) << text_of(r);
  EXPECT_THAT(text_of(r), HasSubstr("redirect"));
  EXPECT_EQ(api.requests().size(), 5u);
}

TEST(RemotePost, TheSettingNamesTheServiceAndTheApiPathIsAddedOnce) {
  struct Case {
    const char* setting;
    const char* url;
  };
  const Case cases[] = {
      {"https://api.example", "https://api.example/api/remote/pair"},
      {"https://api.example/", "https://api.example/api/remote/pair"},
      {"https://api.example/api/remote", "https://api.example/api/remote/pair"},
      {"https://api.example/api/remote/", "https://api.example/api/remote/pair"},
      {"https://api.example:8443", "https://api.example:8443/api/remote/pair"},
  };
  for (const Case& c : cases) EXPECT_EQ(remote_url(c.setting, "pair"), c.url) << c.setting;

  // Over the wire: the service's origin alone reaches the same path as the full base.
  RemoteStandIn api;
  api.reply("/api/remote/push", {{"body", "{}"}});
  RemoteSettings origin_only = api.settings();
  origin_only.api_base = api.origin();
  ASSERT_TRUE(remote_post(origin_only, "push", std::nullopt, Json::object()).ok());
  ASSERT_TRUE(remote_post(api.settings(), "push", std::nullopt, Json::object()).ok());
  const std::vector<Json> seen = api.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0]["path"], "/api/remote/push");
  EXPECT_EQ(seen[1]["path"], "/api/remote/push");
}

TEST(RemotePost, TransportFailuresNeverBeginWithADigit) {
  RemoteStandIn api;
  api.reply("/api/remote/pair", {{"body", "{}"}});
  const std::string refused = "127.0.0.1:" + std::to_string(closed_port()) + "/api/remote";
  struct Case {
    const char* what;
    RemoteSettings settings;
    std::optional<std::string> token;
  };
  // The token case keeps working settings, so the line break in the token is the one cause of its
  // failure.
  const Case cases[] = {
      // Only the system's roots: the stand-in's certificate is refused.
      {"untrusted certificate", {api.base(), ""}, std::nullopt},
      {"extra CA file missing", {api.base(), api.ca_file() + ".missing"}, std::nullopt},
      {"connection refused", {"https://" + refused, ""}, std::nullopt},
      {"address without a scheme", {refused, ""}, std::nullopt},
      {"address of another kind", {"file:///etc", ""}, std::nullopt},
      {"token that would add a header", api.settings(), std::string("t\r\nX-Injected: 1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PostResult r = remote_post(c.settings, "pair", c.token, Json::object());
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(text_of(r).empty());
    // The bare address itself begins with 127, so a message that opened with the setting would
    // read as a status.
    EXPECT_FALSE(starts_with_digit(text_of(r))) << text_of(r);
  }
  EXPECT_TRUE(api.requests().empty());
}

TEST(RemotePost, ServiceThatNeverAnswersFailsAfterTheOverallTimeOut) {
  RemoteStandIn api;
  api.reply("/api/remote/push", {{"hang", 40}});

  const auto start = std::chrono::steady_clock::now();
  PostResult r = remote_post(api.settings(), "push", std::string("t"), Json::object());
  const auto took = std::chrono::steady_clock::now() - start;

  EXPECT_FALSE(r.ok());
  EXPECT_THAT(text_of(r), StartsWith(api.base() + "/push: "));
  EXPECT_THAT(text_of(r), HasSubstr("Timeout"));
  // The lower bound shows that the client waited out its limit, with 100 ms of slack for timing;
  // the upper one leaves 8 seconds for a slow machine.
  EXPECT_GE(took, remote_timeout - std::chrono::milliseconds(100));
  EXPECT_LT(took, remote_timeout + std::chrono::seconds(8));
}
