/*
 * Runs a real hook server on loopback and talks to it in hand-written HTTP bytes, checking both
 * the answer on the socket and the events that reach the sink. An Endpoint starts the server,
 * registers its commands and, unless told otherwise, puts a recording sink in the handle slot. A
 * test then registers tile ids through the command table, sends requests and compares the sink's
 * growing list with what was posted. Order matters: a routed post is refused until its tile is
 * registered, and its event is dropped until a sink is set. Raw sockets let the tests send
 * requests that are partial, slow, oversized or cut short.
 */
#include "hook/hook.h"

#include "support/test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <thread>

using namespace zk;
using namespace std::chrono_literals;
using zk::test::Event;
using zk::test::RecordingSink;
using zk::test::TestExecutor;

namespace {

const std::string tile_id = "6f1c2a9e-0d4b-4c3e-9a51-7b2e8d0c4f11";
const std::string other_tile = "a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d";
const Json ok = Json{{"ok", true}};
// Answers are compared as compact JSON text, so the wording and punctuation here must match the
// server's message exactly.
const Json usage = Json{
    {"error", "unknown route. POST /hook/<tile>, /rename/<tile>, /metrics/<tile> or /feed/<tile>"}};

// The id is echoed as it stood in the path, even when empty: a post to "/hook/" expects a message
// that begins "no tile . Use the tile id".
Json no_tile(const std::string& tile) {
  return Json{{"error", "no tile " + tile +
                            ". Use the tile id from your system prompt; the wall was restarted and old ids are gone if "
                            "this one is not it."}};
}

// A base port for this run outside the real range, so that parallel runs rarely meet.
std::uint16_t test_base_port() {
  std::random_device rd;
  // Gives 20000 to 29999. This is just the base handed to the server; tests ask the hook for the
  // port it really uses.
  return static_cast<std::uint16_t>(20000 + rd() % 10000);
}

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connect_to(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // Limits a blocking recv to 10 seconds. After that it fails instead of hanging, so a server that
  // never answers makes a test fail rather than stall the run.
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

// Loops because send may take only part of the bytes. It gives up without a word when the peer has
// closed, so callers learn of a refusal from what they read next.
void send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test process.
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

struct Answer {
  // Stays 0 when no connection was made or no status line came, so a comparison with a real status
  // fails.
  int status = 0;
  std::string content_type;
  std::string body;
};

// Reads one answer: the head, then as many body bytes as it announces.
Answer read_answer(int fd) {
  // Stops at the announced length instead of waiting for end of file, which lets it work on
  // kept-alive connections. Bytes received beyond that length are lost with this buffer, so a
  // caller should have just one answer outstanding.
  std::string raw;
  char buffer[4096];
  std::size_t end = std::string::npos;
  std::size_t want = 0;
  for (;;) {
    if (end == std::string::npos) {
      end = raw.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::size_t cl = raw.find("Content-Length: ");
        // Without the header, find gives npos, which is not below `end`, so the body is taken as
        // empty. The 16 is the length of "Content-Length: ".
        want = cl < end ? std::stoul(raw.substr(cl + 16)) : 0;
      }
    }
    // The 4 is the blank line's "\r\n\r\n". With the head ending at 60 and a length of 11, reading
    // stops once 75 bytes are there.
    if (end != std::string::npos && raw.size() >= end + 4 + want) break;
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  Answer a;
  if (raw.rfind("HTTP/1.1 ", 0) == 0) a.status = std::stoi(raw.substr(9, 3));
  if (end != std::string::npos) {
    // If the connection ended early, substr clamps and the body is whatever part arrived.
    a.body = raw.substr(end + 4, want);
    const std::string head = raw.substr(0, end);
    const std::size_t ct = head.find("Content-Type: ");
    // When this is the last header no "\r\n" follows it in `head`; the count then becomes huge and
    // substr runs to the end of the head, which is still the right value.
    if (ct != std::string::npos) a.content_type = head.substr(ct + 14, head.find("\r\n", ct) - ct - 14);
  }
  return a;
}

// An absent body and an empty one differ on the wire: nullopt sends no Content-Length at all,
// while "" sends "Content-Length: 0". "Connection: close" asks the server to end the connection
// after this answer.
std::string http_request(const std::string& method, const std::string& target, const std::optional<std::string>& body) {
  std::string r = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  if (body) r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n";
  r += "\r\n";
  if (body) r += *body;
  return r;
}

Answer send_request(std::uint16_t port, const std::string& method, const std::string& target,
                    const std::optional<std::string>& body = std::nullopt) {
  const int fd = connect_to(port);
  // A failed connection yields the default Answer, whose status is 0.
  if (fd < 0) return {};
  send_all(fd, http_request(method, target, body));
  Answer a = read_answer(fd);
  ::close(fd);
  return a;
}

// `executor` must stay declared before `table`, which is constructed from it. The sink exists even
// when it is not installed, so a test can install it later with set_app_handle.
struct Endpoint {
  std::shared_ptr<Hook> hook;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  TestExecutor executor;
  CommandTable table{executor};

  explicit Endpoint(bool with_handle = true) {
    HookStart started = start_hook_server(test_base_port(), 200);
    hook = started.hook;
    // ADD_FAILURE is used because a fatal ASSERT returns from the function and so can't stand in a
    // constructor.
    if (!hook) ADD_FAILURE() << "no port bound: " << started.error;
    register_hook_commands(table, hook);
    if (with_handle) set_app_handle(*hook, sink);
  }
  std::uint16_t port() const { return hook_port(*hook); }
  void register_tiles(const Json& ids) {
    Reply r = test::call(table, executor, "hook_tiles", Json{{"ids", ids}});
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(r.ok) << r.error;
  }
};

}  // namespace

TEST(HookEndpoint, RoutesEveryRequestByItsPathAndMethod) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id, other_tile});
  struct Case {
    std::string method;
    std::string target;
    std::optional<std::string> body;
    int status;
    Json answer;
    Json event;  // null: no event
  };
  // Builds the payload a routed post should emit. The event name is "" where the path has no third
  // segment, and the body defaults to an empty object.
  auto event = [](const char* route, const std::string& tile, const char* name, Json body = Json::object()) {
    return Json{{"route", route}, {"tile", tile}, {"event", name}, {"body", std::move(body)}};
  };
  // The rows fix how a target is split: the query is cut first, repeated slashes collapse, and
  // segments after the third are ignored. So "//hook/<id>/Stop?x=1" gives hook, the id and Stop,
  // while "/hook/<id>?a/b/c" has no event name because its slashes belong to the query. Percent
  // escapes stay as sent.
  const std::vector<Case> cases = {
      {"POST", "//hook/" + tile_id + "/Stop?x=1", "{}", 200, ok, event("hook", tile_id, "Stop")},
      {"POST", "/hook/" + tile_id + "/Stop/extra", "{}", 200, ok, event("hook", tile_id, "Stop")},
      // a failed turn's event, as the agent posts it
      {"POST", "/hook/" + tile_id + "/StopFailure", R"({"error":"not signed in"})", 200, ok,
       event("hook", tile_id, "StopFailure", {{"error", "not signed in"}})},
      {"POST", "/hook/" + tile_id + "?a/b/c", "{}", 200, ok, event("hook", tile_id, "")},
      {"POST", "/rename/" + tile_id, R"({"title":"Fix login"})", 200, ok,
       event("rename", tile_id, "", {{"title", "Fix login"}})},
      {"POST", "/metrics/" + other_tile, R"({"metrics":[]})", 200, ok,
       event("metrics", other_tile, "", {{"metrics", Json::array()}})},
      {"POST", "/feed/" + tile_id + "/", "{}", 200, ok, event("feed", tile_id, "")},
      {"POST", "/hook/" + tile_id + "/Pre%20Tool", "{}", 200, ok, event("hook", tile_id, "Pre%20Tool")},
      // Refused routed posts.
      {"POST", "/hook/", "{}", 404, no_tile(""), nullptr},
      {"POST", "/hook/unknown-id/Stop", "{}", 404, no_tile("unknown-id"), nullptr},
      {"POST", "/hook/" + tile_id.substr(0, 8), "{}", 404, no_tile(tile_id.substr(0, 8)), nullptr},
      {"POST", "/hook%2F" + tile_id, "{}", 404, usage, nullptr},  // not decoded: one segment
      {"POST", "/Hook/" + tile_id, "{}", 404, Json{{"error", "unknown route Hook"}}, nullptr},
      {"POST", "/tiles/" + tile_id, "{}", 404, Json{{"error", "unknown route tiles"}}, nullptr},
      {"POST", "//x/y", "{}", 404, Json{{"error", "unknown route x"}}, nullptr},
      // Too few segments or another method: the usage message.
      {"POST", "/hook", "{}", 404, usage, nullptr},
      {"POST", "/", "{}", 404, usage, nullptr},
      {"POST", "///", "{}", 404, usage, nullptr},
      {"GET", "/hook/" + tile_id, std::nullopt, 404, usage, nullptr},
      {"PUT", "/hook/" + tile_id + "/Stop", "{}", 404, usage, nullptr},
      {"DELETE", "/rename/" + tile_id, std::nullopt, 404, usage, nullptr},
      {"GET", "/PING", std::nullopt, 404, usage, nullptr},
      {"TRACE", "/hook/" + tile_id, std::nullopt, 404, usage, nullptr},
      {"BREW", "/hook/" + tile_id + "/Stop", "{}", 404, usage, nullptr},
      {"CONNECT", "/rename/" + tile_id, std::nullopt, 404, usage, nullptr},
      // Liveness: any method, any further segments.
      {"GET", "/ping", std::nullopt, 200, ok, nullptr},
      {"GET", "//ping?x", std::nullopt, 200, ok, nullptr},
      {"POST", "/ping/anything/else", "[1]", 200, ok, nullptr},
      {"OPTIONS", "/ping", std::nullopt, 200, ok, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    // The sink is shared by all rows, so each row is judged by how much the list grows, not by its
    // total size.
    const std::size_t before = e.sink->events().size();
    Answer a = send_request(e.port(), c.method, c.target, c.body);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.content_type, "application/json");
    EXPECT_EQ(a.body, to_compact(c.answer));
    // The event goes out before the answer, so it is recorded by now.
    std::vector<Event> events = e.sink->events();
    if (c.event.is_null()) {
      EXPECT_EQ(events.size(), before);
    } else {
      // Fatal on purpose: with no new event, back() would show an earlier row's event, or read an
      // empty vector.
      ASSERT_EQ(events.size(), before + 1);
      EXPECT_EQ(events.back().name, "hook:event");
      EXPECT_EQ(events.back().payload, c.event);
    }
  }
}

TEST(HookEndpoint, AcceptsEveryBodyAndKeepsOnlyJsonObjects) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  struct Case {
    const char* name;
    std::string body;
    Json expected;
  };
  // What varies between rows is the body in the event; the answer is 200 in each. The whole text
  // must be one object: `{"a":1} x` and `{}{}` both begin with a valid object and still count as
  // none.
  const std::vector<Case> cases = {
      {"object, re-sorted", R"({"b":1,"a":{"z":[1,"é"],"y":null}})", {{"a", {{"y", nullptr}, {"z", {1, "é"}}}}, {"b", 1}}},
      {"repeated key keeps the last", R"({"k":1,"k":2})", {{"k", 2}}},
      {"white space around", " \n{\"a\":true}\r\n ", {{"a", true}}},
      {"empty", "", Json::object()},
      {"array", "[1,2]", Json::object()},
      {"null", "null", Json::object()},
      {"number", "5", Json::object()},
      {"string", "\"text\"", Json::object()},
      {"broken", "{\"a\":", Json::object()},
      {"trailing text", "{\"a\":1} x", Json::object()},
      {"two objects", "{}{}", Json::object()},
      {"not UTF-8", "{\"a\":\"\xff\xfe\"}", Json::object()},
      {"not UTF-8 outside strings", "{\"a\":1}\xc3", Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = e.sink->events().size();
    Answer a = send_request(e.port(), "POST", "/hook/" + tile_id + "/Notification", c.body);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, R"({"ok":true})");
    std::vector<Event> events = e.sink->events();
    ASSERT_EQ(events.size(), before + 1);
    EXPECT_EQ(events.back().payload["body"], c.expected);
    EXPECT_EQ(events.back().payload["event"], "Notification");
  }
  // A post without any body header has an empty body, and is answered at once.
  const std::size_t before = e.sink->events().size();
  // Timed because a server that expected a body here would sit waiting for bytes that never come,
  // far beyond the 2 seconds allowed.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(send_request(e.port(), "POST", "/feed/" + tile_id).status, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ASSERT_EQ(e.sink->events().size(), before + 1);
  EXPECT_EQ(e.sink->events().back().payload["body"], Json::object());
}

TEST(HookEndpoint, BodiesOfAnySizeAndFramingArriveWhole) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  // Larger than any buffer of the HTTP layer, and past its form-data limit.
  const std::string big(3 << 20, 'x');
  // The body is a little over 3 MiB. Requests in this test run one after another, each answered
  // before the next is sent, so the events can be checked by index at the end.
  Answer a = send_request(e.port(), "POST", "/hook/" + tile_id + "/PreToolUse", Json{{"tool_input", big}}.dump());
  EXPECT_EQ(a.status, 200);
  const int fd = connect_to(e.port());
  ASSERT_GE(fd, 0);
  // The chunks hold 6, 9 and 2 bytes and cut through both the key and the value: `{"titl`,
  // `e":"Chunk` and `"}`. Only a correct join gives {"title":"Chunk"}.
  send_all(fd, "POST /rename/" + tile_id +
                   " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "6\r\n{\"titl\r\n9\r\ne\":\"Chunk\r\n2\r\n\"}\r\n0\r\n\r\n");
  EXPECT_EQ(read_answer(fd).status, 200);
  ::close(fd);
  // Form data is read off the connection and counts as no object.
  const std::string form = "--XYZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\nb\r\n--XYZ--\r\n";
  const int form_fd = connect_to(e.port());
  ASSERT_GE(form_fd, 0);
  send_all(form_fd, "POST /hook/" + tile_id + "/Form HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    "Content-Type: multipart/form-data; boundary=XYZ\r\nContent-Length: " +
                        std::to_string(form.size()) + "\r\n\r\n" + form);
  EXPECT_EQ(read_answer(form_fd).status, 200);
  ::close(form_fd);
  // Nested deeper than the writers can follow: accepted, as no object.
  const std::string deep = "{\"a\":" + std::string(1000000, '[') + std::string(1000000, ']') + "}";
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/Deep", deep).status, 200);
  // The counterpart to the million brackets above: 100 levels are well within reach and must
  // arrive unchanged, so the depth guard can't be tightened below that unnoticed.
  const std::string nested = "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}";
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/Nested", nested).status, 200);

  std::vector<Event> events = e.sink->events();
  // Fatal because the lines below index the vector up to 4.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].payload["body"]["tool_input"], big);
  EXPECT_EQ(events[1].payload["body"], (Json{{"title", "Chunk"}}));
  EXPECT_EQ(events[2].payload["body"], Json::object());
  EXPECT_EQ(events[3].payload["body"], Json::object());
  EXPECT_EQ(events[4].payload["body"], *parse_json(nested));
}

TEST(HookEndpoint, PostsBeforeTheHandleSlotIsFilledAreAnsweredAndDropped) {
  Endpoint e(/*with_handle=*/false);
  if (!e.hook) return;
  e.register_tiles({tile_id});
  // An empty slot is invisible to the client: a known tile still gets the ok answer, and the next
  // line shows that the tile check still applies.
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/SessionStart", "{}").body, to_compact(ok));
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/unregistered", "{}").body, to_compact(no_tile("unregistered")));
  set_app_handle(*e.hook, e.sink);
  // Filling the slot replays nothing; the SessionStart post is gone for good. The next post is the
  // first event the sink sees.
  EXPECT_TRUE(e.sink->events().empty());
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/Stop", "{}").status, 200);
  std::vector<Event> events = e.sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload["event"], "Stop");
}

TEST(HookEndpoint, HookTilesReplacesTheWholeSet) {
  Endpoint e;
  if (!e.hook) return;
  // Nothing registered yet: every routed post is refused.
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id, "{}").body, to_compact(no_tile(tile_id)));
  // The repeated id collapses, so three entries leave a set of two.
  e.register_tiles({tile_id, other_tile, tile_id});
  {
    // `ids` is read under its mutex, and the block ends before the next request so that the lock
    // isn't held while the server handles it.
    std::lock_guard lock(e.hook->tiles->mutex);
    EXPECT_EQ(e.hook->tiles->ids.size(), 2u);
  }
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id, "{}").status, 200);
  // Registration replaces rather than adds: tile_id, accepted just above, is refused from here on
  // although nothing removed it by name.
  e.register_tiles({other_tile});
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id, "{}").body, to_compact(no_tile(tile_id)));
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + other_tile, "{}").status, 200);
  e.register_tiles(Json::array());
  EXPECT_EQ(send_request(e.port(), "POST", "/rename/" + other_tile, "{}").status, 404);
  // The two events are the two posts answered 200; the refused ones left no trace in the sink.
  EXPECT_EQ(e.sink->events().size(), 2u);

  // A list with one entry that is not a string is refused, and so is a call without "ids". The
  // hook_port call after them shows that an unneeded argument is tolerated.
  EXPECT_FALSE(test::call(e.table, e.executor, "hook_tiles", Json{{"ids", {"a", 1}}}).ok);
  EXPECT_FALSE(test::call(e.table, e.executor, "hook_tiles", Json::object()).ok);
  Reply port = test::call(e.table, e.executor, "hook_port", Json{{"unused", true}});
  ASSERT_TRUE(port.ok);
  EXPECT_EQ(port.value, e.port());
}

TEST(HookEndpoint, StalledAndAbandonedClientsDoNotHoldUpOthers) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  std::vector<int> stalled;
  for (int i = 0; i < 20; ++i) {
    const int fd = connect_to(e.port());
    ASSERT_GE(fd, 0);
    // Ten connections stop inside a body, with 5 of 100 announced bytes sent, and ten send
    // nothing, so both the body and the head stage are stalled.
    if (i % 2 == 0) {
      send_all(fd, "POST /hook/" + tile_id + "/Stop HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{\"par");
    }  // odd ones connect and send nothing
    stalled.push_back(fd);
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/UserPromptSubmit", "{\"n\":" + std::to_string(i) + "}").status, 200);
  }
  // The deadline test expects a stalled connection to be held for at least 4 seconds. A server
  // that served these posts only after dropping the stalled clients would therefore miss this 3
  // second limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  std::vector<Event> events = e.sink->events();
  // Exactly 20: the half-sent Stop posts have produced no event so far. Since the posts ran one at
  // a time, their numbers must also come out in order.
  ASSERT_EQ(events.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(events[i].payload["body"]["n"], i);
  for (int fd : stalled) ::close(fd);
}

TEST(HookEndpoint, BodyCutShortKeepsWhatWasRead) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  const int fd = connect_to(e.port());
  ASSERT_GE(fd, 0);
  // Sends 17 of the 80 announced bytes and then closes just the sending side, so the server meets
  // end of file inside the body while an answer could still travel back.
  send_all(fd, "POST /rename/" + tile_id + " HTTP/1.1\r\nHost: x\r\nContent-Length: 80\r\n\r\n{\"title\":\"Short\"}");
  ::shutdown(fd, SHUT_WR);
  read_answer(fd);
  ::close(fd);
  // The answer is read but not checked, so it can't serve as proof that the event went out; the
  // test waits on the sink instead.
  ASSERT_TRUE(e.sink->wait_for([](const std::vector<Event>& ev) { return !ev.empty(); }, 10s));
  EXPECT_EQ(e.sink->events()[0].payload["body"], (Json{{"title", "Short"}}));
}

TEST(HookEndpoint, KeptAliveConnectionsAreServedInOrder) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  const int fd = connect_to(e.port());
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 12; ++i) {
    const std::string body = "{\"i\":" + std::to_string(i) + "}";
    // No "Connection: close" here, so the 12 posts share one connection. Each answer is read to
    // its announced length before the next post goes out.
    send_all(fd, "POST /hook/" + tile_id + "/Stop HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n" + body);
    Answer a = read_answer(fd);
    ASSERT_EQ(a.status, 200) << "post " << i;
  }
  ::close(fd);
  std::vector<Event> events = e.sink->events();
  ASSERT_EQ(events.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(events[i].payload["body"]["i"], i);
}

TEST(HookEndpoint, ServesOnlyConnectionsOfItsOwnUser) {
  const passwd* nobody = ::getpwnam("nobody");
  // Only root may switch to another user, so the test is skipped elsewhere instead of failing.
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a 'nobody' user to post as another user";
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  // The ids are copied out because getpwnam returns a pointer to storage that a later lookup may
  // overwrite.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  struct Case {
    const char* name;
    std::string request;
  };
  // A number whose command the wall would run, and a liveness probe: neither is served.
  const Case cases[] = {
      {"metrics post", http_request("POST", "/metrics/" + tile_id, R"({"metrics":[{"label":"x","command":"id"}]})")},
      {"ping", http_request("GET", "/ping", std::nullopt)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // The user switch happens in a child process because it can't be undone there; the parent
    // stays root and keeps the server running. The child reports its result through the pipe.
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(report[0]);
      // The number tells the outcomes apart: -1 if the child couldn't switch user or connect, 0 if
      // it connected and received nothing, and above 0 the count of bytes the server answered. The
      // parent's own -2 means that no report came.
      long long got = -1;
      // The group must change first: once the user is no longer root, setgid to another group
      // would be refused.
      if (::setgid(gid) == 0 && ::setuid(uid) == 0) {
        const int fd = connect_to(e.port());
        if (fd >= 0) {
          send_all(fd, c.request);
          got = 0;
          char buffer[512];
          for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) got += n;
        }
      }
      // The child leaves through _exit, so it skips the Endpoint's destructor and gtest's
      // reporting, both of which belong to the parent.
      [[maybe_unused]] const ssize_t w = ::write(report[1], &got, sizeof got);
      ::_exit(0);
    }
    ::close(report[1]);
    long long got = -2;
    // The parent has closed its copy of the write end, so if the child dies without reporting,
    // this read returns 0 instead of blocking forever.
    EXPECT_EQ(::read(report[0], &got, sizeof got), static_cast<ssize_t>(sizeof got));
    ::close(report[0]);
    ::waitpid(pid, nullptr, 0);
    EXPECT_EQ(got, 0) << "the other user's connection was answered";
  }
  EXPECT_TRUE(e.sink->events().empty());
  // The wall's own user still posts.
  EXPECT_EQ(send_request(e.port(), "POST", "/metrics/" + tile_id, R"({"metrics":[]})").status, 200);
  EXPECT_EQ(send_request(e.port(), "GET", "/ping").status, 200);
  EXPECT_EQ(e.sink->events().size(), 1u);
}

namespace {

// Whether the server has closed `fd` (an end of file is waiting), without blocking.
bool closed_by_server(int fd) {
  // Peeks, so no answer byte is consumed. Unread data hides an end of file behind it and gives
  // false; a caller must read off any answer first. An error other than "nothing to read yet",
  // such as a reset, counts as closed.
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// A sink whose emissions wait until `open` is called: the hook thread is busy meanwhile.
class GateSink : public EventSink {
 public:
  void emit(const std::string&, const Json&) override {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so wait_busy returns as soon as an emission has begun. The count
    // never goes down, and `open_` never goes back to false, so after open() later emissions pass
    // straight through.
    ++waiting_;
    // One condition variable serves both the emitters and wait_busy, hence notify_all: waking a
    // single waiter might pick the wrong one.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // Returns false if no emission has begun within the limit.
  bool wait_busy(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

std::chrono::milliseconds time_of(const std::function<void()>& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

TEST(HookEndpoint, AWholeRequestHasOneDeadlineHoweverSlowlyItArrives) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  struct Case {
    const char* name;
    std::string opening;  // sent at once
    std::string trickle;  // then one byte every 200 ms
  };
  // The trickles are too long to finish: 108 bytes of head and 100 of body at 200 ms each take
  // about 20 seconds. So a closing seen within 7 seconds comes from the deadline and not from a
  // completed request. The last row sends nothing more after its first request.
  const Case cases[] = {
      {"head", "POST /hook/" + tile_id + "/Stop HTTP/1.1\r\n", "X-Slow: " + std::string(100, 'a')},
      {"body", "POST /hook/" + tile_id + "/Stop HTTP/1.1\r\nContent-Length: 100\r\n\r\n", std::string(100, ' ')},
      {"kept alive after an answer", "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n", ""},
  };
  // All at once, each trickling its bytes, each timed until the endpoint closes it.
  std::vector<int> fds;
  for (const Case& c : cases) {
    fds.push_back(connect_to(e.port()));
    ASSERT_GE(fds.back(), 0);
    send_all(fds.back(), c.opening);
  }
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::optional<std::chrono::steady_clock::duration>> held(fds.size());
  // `i` counts the rounds and is also the index of the trickle byte sent in that round. Nine
  // seconds leaves room to see a closing later than the 7 allowed below.
  for (std::size_t i = 0; std::chrono::steady_clock::now() - start < 9s; ++i) {
    bool all = true;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (held[k]) continue;
      if (closed_by_server(fds[k])) {
        held[k] = std::chrono::steady_clock::now() - start;
        continue;
      }
      all = false;
      if (i < cases[k].trickle.size()) send_all(fds[k], cases[k].trickle.substr(i, 1));
      char buffer[256];
      // Reads off the ping answer; left unread, it would keep closed_by_server from seeing the end
      // of file behind it.
      [[maybe_unused]] const ssize_t n = ::recv(fds[k], buffer, sizeof buffer, MSG_DONTWAIT);  // any answer
    }
    if (all) break;
    std::this_thread::sleep_for(200ms);
  }
  for (std::size_t k = 0; k < fds.size(); ++k) {
    SCOPED_TRACE(cases[k].name);
    ASSERT_TRUE(held[k].has_value()) << "the connection was held past the request's deadline";
    // A timeout restarted by each received byte would never fire with a byte every 200 ms, so only
    // a limit on the request as a whole fits this window.
    EXPECT_GE(*held[k], 4s);
    EXPECT_LT(*held[k], 7s);
    ::close(fds[k]);
  }
  // Out of time inside a body is a read that failed there: what came is served.
  ASSERT_TRUE(e.sink->wait_for([](const std::vector<Event>& ev) { return !ev.empty(); }, 2s));
  // Of the three connections only the "body" one had a complete head for a routed post. Its body
  // was nothing but spaces, which is no object, hence the empty one.
  EXPECT_EQ(e.sink->events().size(), 1u);
  EXPECT_EQ(e.sink->events()[0].payload["body"], Json::object());
}

TEST(HookEndpoint, OversizedHeadsAreRefusedWithoutReadingThemWhole) {
  Endpoint e;
  if (!e.hook) return;
  struct Case {
    const char* name;
    std::string head;
  };
  std::string many;
  // These 200 lines come to only 1890 bytes, far less than the other two heads, so this row tests
  // a limit on the number of lines rather than on size.
  for (int i = 0; i < 200; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
  const Case cases[] = {
      {"one long line", "GET /ping HTTP/1.1\r\nX-Big: " + std::string(40'000, 'v') + "\r\n\r\n"},
      {"too many lines", "GET /ping HTTP/1.1\r\n" + many + "\r\n"},
      {"long request line", "GET /ping" + std::string(40'000, 'p') + " HTTP/1.1\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = connect_to(e.port());
    ASSERT_GE(fd, 0);
    send_all(fd, c.head);
    EXPECT_EQ(read_answer(fd).status, 431);
    ::close(fd);
  }
  // A head that never ends: the connection is answered and closed after the first
  // kilobytes, however much more the client goes on sending.
  const int fd = connect_to(e.port());
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /hook/x HTTP/1.1\r\n");
  // Each line is 8011 bytes, and the blank line that would end the head is never sent.
  const std::string line = "X-Flood: " + std::string(8000, 'f') + "\r\n";
  std::size_t sent = 0;
  // Stops when send fails because the server has closed. The 64 MiB bound ends the loop if that
  // never happens.
  while (sent < (64u << 20)) {
    const ssize_t n = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  // `sent` counts bytes the kernel accepted, including those still in socket buffers, so the bound
  // is far looser than the few kilobytes the server should read.
  EXPECT_LT(sent, 16u << 20) << "the server kept reading the flood";
  ::close(fd);
  EXPECT_EQ(send_request(e.port(), "GET", "/ping").status, 200);
}

TEST(HookEndpoint, AtTheConnectionLimitTheOldestIdleThenTheSlowestGiveWay) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  // Must equal the server's own limit; the arithmetic below depends on it. The sleeps in this test
  // add up to about one second, well short of the 4 seconds the deadline test allows a request, so
  // closings seen here come from the limit.
  constexpr int limit = 256;
  // Half of the places held by slow requests, half by idle connections, oldest first.
  // (A connection that has sent nothing yet counts as a slow request, not as idle.)
  std::vector<int> slow, idle;
  for (int i = 0; i < limit / 2; ++i) {
    slow.push_back(connect_to(e.port()));
    send_all(slow.back(), "POST /hook/" + tile_id + "/Stop HTTP/1.1\r\nX-Slow: ");
    // Spaces out the connections so that their ages differ and "oldest" follows the order of the
    // vector.
    std::this_thread::sleep_for(1ms);
  }
  for (int i = 0; i < limit / 2; ++i) {
    // Idle: kept alive after an answer, waiting for a next request.
    idle.push_back(connect_to(e.port()));
    send_all(idle.back(), "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
    // Reading the answer does two things: it makes sure the connection has become idle, and it
    // leaves nothing unread that would hide a later closing from closed_by_server.
    ASSERT_EQ(read_answer(idle.back()).status, 200);
  }
  std::this_thread::sleep_for(200ms);
  for (int fd : slow) ASSERT_FALSE(closed_by_server(fd));
  for (int fd : idle) ASSERT_FALSE(closed_by_server(fd));

  // Opens `n` connections, either silent or with an unfinished head, then gives the server 200 ms
  // to make room before the caller looks at who was closed.
  auto open_more = [&](int n, bool slowly) {
    std::vector<int> fds;
    for (int i = 0; i < n; ++i) {
      fds.push_back(connect_to(e.port()));
      if (slowly) send_all(fds.back(), "POST /hook/" + tile_id + "/Stop HTTP/1.1\r\nX-Slow: ");
      std::this_thread::sleep_for(1ms);
    }
    std::this_thread::sleep_for(200ms);
    return fds;
  };
  // Ten newcomers take the places of the ten oldest idle connections; a post still goes through.
  std::vector<int> newer = open_more(10, false);
  // 128 slow and 128 idle fill the 256 places, so ten more push out idle[0] to idle[9]. The post
  // below needs a place as well, which is why the check comes before it.
  for (int i = 0; i < limit / 2; ++i) EXPECT_EQ(closed_by_server(idle[i]), i < 10) << "idle " << i;
  for (int fd : slow) EXPECT_FALSE(closed_by_server(fd));
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/Stop", "{}").status, 200);

  // With no idle connection left, the requests that have taken longest give way.
  for (int fd : idle) ::close(fd);
  for (int fd : newer) ::close(fd);
  std::this_thread::sleep_for(100ms);
  // With idle and newer closed, 128 slow requests remain. Adding 138 makes 266, ten over the
  // limit, so slow[0] to slow[9] go and the newcomers, being younger, stay.
  newer = open_more(limit / 2 + 10, true);
  for (int i = 0; i < limit / 2; ++i) EXPECT_EQ(closed_by_server(slow[i]), i < 10) << "slow " << i;
  for (int fd : newer) EXPECT_FALSE(closed_by_server(fd));
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/Stop", "{}").status, 200);
  EXPECT_EQ(e.sink->events().size(), 2u);
  for (int fd : slow) ::close(fd);
  for (int fd : newer) ::close(fd);
}

TEST(HookEndpoint, PingIsAnsweredWhileTheHookThreadIsBusyAndBodiesAreHuge) {
  auto gate = std::make_shared<GateSink>();
  Endpoint e(/*with_handle=*/false);
  if (!e.hook) return;
  set_app_handle(*e.hook, gate);
  e.register_tiles({tile_id});
  // The first post holds the hook thread in its emission; the second waits behind it.
  auto first = std::async(std::launch::async, [&] { return send_request(e.port(), "POST", "/hook/" + tile_id + "/Stop", "{}"); });
  // Makes sure the first post is already inside emit before the second is sent; otherwise either
  // could be the one holding the thread.
  ASSERT_TRUE(gate->wait_busy(5s));
  auto second = std::async(std::launch::async, [&] { return send_request(e.port(), "POST", "/hook/" + tile_id + "/Stop", "{}"); });
  for (int i = 0; i < 5; ++i) {
    EXPECT_LT(time_of([&] { EXPECT_EQ(send_request(e.port(), "GET", "/ping").status, 200); }), 1000ms);
  }
  // Shows that the thread really was held during the pings: the second post still has no answer.
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout);

  // A 50 MB body goes through while /ping is answered; it is read off and kept as no object.
  auto huge = std::async(std::launch::async, [&] {
    // Posted to /ping because a routed post would need the hook thread, which the gate still
    // holds.
    return send_request(e.port(), "POST", "/ping/" + tile_id, std::string(50 << 20, 'x')).status;
  });
  std::chrono::milliseconds slowest{0};
  // Pings are sent back to back while the upload runs, and the slowest is kept, so a single long
  // pause is enough to fail the check.
  while (huge.wait_for(1ms) == std::future_status::timeout) {
    slowest = std::max(slowest, time_of([&] { EXPECT_EQ(send_request(e.port(), "GET", "/ping").status, 200); }));
  }
  EXPECT_EQ(huge.get(), 200);
  EXPECT_LT(slowest, 1000ms);

  // Has to come before the get() calls, since both posts are answered only after their emissions
  // return.
  gate->open();
  EXPECT_EQ(first.get().status, 200);
  EXPECT_EQ(second.get().status, 200);
}

TEST(HookEndpoint, AnswersContinueAndHeadAsHttpAsks) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  const int fd = connect_to(e.port());
  ASSERT_GE(fd, 0);
  // Announces the 17 bytes of {"title":"Later"} but holds them back, so the interim answer must be
  // sent on the strength of the head alone.
  send_all(fd, "POST /rename/" + tile_id + " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 17\r\n\r\n");
  char buffer[256];
  const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "HTTP/1.1 100 Continue\r\n\r\n");
  send_all(fd, R"({"title":"Later"})");
  EXPECT_EQ(read_answer(fd).status, 200);
  ::close(fd);
  ASSERT_EQ(e.sink->events().size(), 1u);
  EXPECT_EQ(e.sink->events()[0].payload["body"], (Json{{"title", "Later"}}));

  const int head = connect_to(e.port());
  ASSERT_GE(head, 0);
  send_all(head, "HEAD /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::string raw;
  // Reads to end of file instead of using read_answer, which would wait for the 11 announced bytes
  // that a HEAD answer doesn't carry.
  for (ssize_t got; (got = ::recv(head, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(got));
  ::close(head);
  EXPECT_EQ(raw.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << raw;
  // The length is that of {"ok":true}, the body a GET would have received.
  EXPECT_NE(raw.find("Content-Length: 11\r\n"), std::string::npos) << raw;
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n") << "a HEAD answer carries no body";
}

namespace {

// Context switches of this process's threads with the given name, from /proc: each one is
// the thread going to sleep or being woken.
std::optional<long> switches_of_thread(const std::string& name) {
  // Stays empty when no thread has the name, which keeps a missing thread apart from one with no
  // switches. Threads sharing the name are added together.
  std::optional<long> total;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream status(task.path() / "status");
    long sum = 0;
    for (std::string line; std::getline(status, line);) {
      // Matching at position 0 matters: "nonvoluntary_ctxt_switches:" contains the other name, so
      // a plain search for it would hit both lines.
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        sum += std::stol(line.substr(line.find(':') + 1));
      }
    }
    total = total.value_or(0) + sum;
  }
  return total;
}

}  // namespace

TEST(HookEndpoint, AQuietEndpointSleepsUntilSomethingComes) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  EXPECT_EQ(send_request(e.port(), "POST", "/hook/" + tile_id + "/Stop", "{}").status, 200);
  // A kept-alive connection left open has a deadline seconds away: it must not make a tick.
  const int kept = connect_to(e.port());
  ASSERT_GE(kept, 0);
  send_all(kept, "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(read_answer(kept).status, 200);
  // Lets the work of the two requests settle so that it isn't counted as waking in the quiet
  // second.
  std::this_thread::sleep_for(300ms);

  const std::optional<long> before = switches_of_thread("hook-io");
  ASSERT_TRUE(before.has_value()) << "no thread named hook-io";
  std::this_thread::sleep_for(1s);
  const long woken = *switches_of_thread("hook-io") - *before;
  // Two leaves room for a stray switch, while a 100 ms tick would add ten or more.
  EXPECT_LE(woken, 2) << "the connections' thread woke " << woken << " times in a quiet second";

  // And it still serves at once after sleeping.
  EXPECT_EQ(send_request(e.port(), "POST", "/rename/" + tile_id, R"({"title":"x"})").status, 200);
  ::close(kept);
}

TEST(HookEndpoint, PipelinedRequestsAreTakenInTheOrderSent) {
  Endpoint e;
  if (!e.hook) return;
  e.register_tiles({tile_id});
  // Far more than one read of pings, each answered at once, then a post: every byte must
  // reach the reader in the order it was sent, however the reads cut the stream.
  constexpr int pings = 8000;
  std::string stream;
  // Each ping is 31 bytes, so the 8000 make 248,000 bytes in a single stream.
  for (int i = 0; i < pings; ++i) stream += "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string body = R"({"title":"piped"})";
  // "Connection: close" on this last request is what ends the reader's loop below.
  stream += "POST /rename/" + tile_id + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body;
  const int fd = connect_to(e.port());
  ASSERT_GE(fd, 0);
  // Answers are read on another thread while the stream is still being sent. Otherwise unread
  // answers could fill the buffers until the server stopped reading and both sides waited on each
  // other.
  auto answers = std::async(std::launch::async, [fd] {
    std::string raw;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) raw.append(buffer, static_cast<std::size_t>(n));
    return raw;
  });
  send_all(fd, stream);
  const std::string raw = answers.get();
  ::close(fd);
  std::size_t ok_answers = 0, all_answers = 0;
  // Counts status lines, stepping past the 9 characters of each match. Bytes lost or out of order
  // would change the total or turn some answers into errors.
  for (std::size_t at = 0; (at = raw.find("HTTP/1.1 ", at)) != std::string::npos; at += 9) {
    ++all_answers;
    if (raw.compare(at, 12, "HTTP/1.1 200") == 0) ++ok_answers;
  }
  EXPECT_EQ(all_answers, pings + 1u);
  EXPECT_EQ(ok_answers, pings + 1u);
  ASSERT_TRUE(e.sink->wait_for([](const std::vector<Event>& ev) { return !ev.empty(); }, 10s));
  EXPECT_EQ(e.sink->events()[0].payload["body"], (Json{{"title", "piped"}}));
}
