/*
 * Drives `HookConnections` without sockets or a real clock: a test passes in bytes, answers and
 * time points, then looks at the stage, the deadline and the effects that result. A request moves
 * a connection from reading to waiting when it is handed out as a call, to writing when it is
 * answered, and then back to reading or on to closing. Effects gather until they are taken, so a
 * test takes those of its setup before the step it wants to examine.
 */
#include "hook/hook_connections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace zk;
using namespace std::chrono_literals;
using Stage = HookConnections::Stage;
using Effects = HookConnections::Effects;

namespace {

// The fake clock's start: any time point will do, none is read from a clock.
const HookClock::time_point t0 = HookClock::time_point(1h);
// One step before a deadline nothing may happen yet, and at the deadline it must; `due - tick` is
// the last moment before.
constexpr auto tick = HookClock::duration(1);  // the clock's smallest step

const std::string ping = "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n";
// It ends inside a header line with no blank line after it, so the request stays incomplete
// however long the test waits.
const std::string slow_head = "POST /hook/t/Stop HTTP/1.1\r\nX-Slow: ";

// Every line in `extra` must bring its own CRLF, since the next header follows it directly. The
// length is that of the full body, so cutting the result leaves a request that promises more than
// it delivers.
std::string post(const std::string& body, const std::string& extra = "") {
  return "POST /hook/t/Stop HTTP/1.1\r\nHost: x\r\n" + extra + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

bool holds(const std::vector<ConnectionKey>& keys, ConnectionKey key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// `policy` is declared before `connections` because the latter is constructed from it, so `adjust`
// must do its work while `policy` is being made.
struct Fixture {
  HookPolicy policy;
  HookConnections connections;
  Effects last;  // what the most recent `effects()` took

  explicit Fixture(std::function<void(HookPolicy&)> adjust = {}) : policy(make(adjust)), connections(budget(), policy) {}

  static HookPolicy make(const std::function<void(HookPolicy&)>& adjust) {
    HookPolicy p;
    // An empty `std::function` throws when called, so a fixture without an adjustment keeps the
    // default policy.
    if (adjust) adjust(p);
    return p;
  }
  // 1 << 20 bytes, or 1 MiB.
  static std::shared_ptr<ByteBudget> budget() { return std::make_shared<ByteBudget>(1 << 20); }

  // The reference returned is to `last`, so the next call changes what an earlier reference shows.
  // Read what is needed from one batch before taking another.
  Effects& effects() {
    connections.take_effects(last);
    return last;
  }

  // Opens `key` at `when` and feeds it `bytes`.
  void open(ConnectionKey key, HookClock::time_point when, const std::string& bytes = "") {
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(connections.open(key, when));
    if (!bytes.empty()) connections.received(key, bytes, when);
  }
  // The client takes everything the connection has to send at `when`.
  std::string take_output(ConnectionKey key, HookClock::time_point when) {
    // Copied first, because `sent` takes these bytes off the connection.
    std::string out(connections.unsent(key));
    connections.sent(key, out.size(), when);
    return out;
  }
  // Answers the connection's request 200 at `when` and the client reads the answer.
  std::string serve(ConnectionKey key, HookClock::time_point when, bool head_only = false) {
    // Brings a connection from waiting through writing in one step. It needs a request that is
    // already waiting for its answer.
    connections.answer(key, HookAnswer{200, Json{{"ok", true}}}, head_only, when);
    return take_output(key, when);
  }
  bool closed(ConnectionKey key) { return !connections.has(key); }
};

}  // namespace

TEST(HookConnections, EachStageRunsOutOfTimeAtExactlyItsDeadline) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;  // connection 2, from t0
    HookClock::duration deadline;         // from t0
    bool served;                          // out of time, it is served as far as it came, not dropped
  };
  // Reading a request and taking an answer get 5 s, closing gets 1 s. The trickled head still ends
  // at 5 s, although bytes arrive at 3 s and 4.9 s. The cut request has a head of 60 bytes, so 80
  // bytes hold 20 of the 100 in the body. An answer given at 2 s is due at 7 s, a connection kept
  // alive from 1 s ends at 6 s, and one closing from 1 s ends at 2 s.
  const Case cases[] = {
      {"new connection, nothing sent", [](Fixture& f) { f.open(2, t0); }, 5s, false},
      {"head trickled, one deadline for the whole request",
       [](Fixture& f) {
         f.open(2, t0, slow_head);
         f.connections.received(2, "a", t0 + 3s);
         f.connections.received(2, "b", t0 + 4900ms);
       },
       5s, false},
      {"inside a body", [](Fixture& f) { f.open(2, t0, post(std::string(100, ' ')).substr(0, 80)); }, 5s, true},
      {"answer not taken",
       [](Fixture& f) {
         f.open(2, t0, ping);
         f.connections.answer(2, HookAnswer{200, Json{{"ok", true}}}, false, t0 + 2s);
       },
       7s, false},
      {"kept alive after an answer",
       [](Fixture& f) {
         f.open(2, t0, ping);
         f.serve(2, t0 + 1s);
       },
       6s, false},
      {"closing after the last answer",
       [](Fixture& f) {
         f.open(2, t0, post("{}", "Connection: close\r\n"));
         f.serve(2, t0 + 1s);
       },
       2s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    // Takes what the setup caused, so that the checks below see the effects of `expire` alone.
    f.effects();
    const HookClock::time_point due = t0 + c.deadline;
    EXPECT_EQ(f.connections.next_deadline(), due);
    f.connections.expire(due - tick);
    EXPECT_TRUE(f.effects().empty());
    EXPECT_TRUE(f.connections.has(2));
    f.connections.expire(due);
    Effects& fx = f.effects();
    // A request cut inside its body is still handed out, marked `body_cut`. From then on it waits
    // for its answer like any other and has no deadline.
    if (c.served) {
      ASSERT_EQ(fx.calls.size(), 1u);
      EXPECT_TRUE(fx.calls[0].request.body_cut);
      EXPECT_EQ(f.connections.stage(2), Stage::waiting);
      EXPECT_EQ(f.connections.next_deadline(), HookClock::time_point::max());
      EXPECT_NE(f.serve(2, due).find("Connection: close\r\n"), std::string::npos) << "the connection ends after it";
    } else {
      EXPECT_TRUE(fx.calls.empty());
      EXPECT_TRUE(holds(fx.closed, 2));
      EXPECT_TRUE(f.closed(2));
    }
  }
}

TEST(HookConnections, AWaitedAnswerHasNoDeadline) {
  Fixture f;
  f.open(2, t0, post("{}"));
  ASSERT_EQ(f.effects().calls.size(), 1u);
  // `time_point::max()` stands for no deadline. The time belongs to the program here and not to
  // the client, so even a day later the connection is kept.
  EXPECT_EQ(f.connections.next_deadline(), HookClock::time_point::max());
  f.connections.expire(t0 + 24h);
  EXPECT_TRUE(f.effects().closed.empty());
  EXPECT_EQ(f.connections.stage(2), Stage::waiting);
  // The two flags are reading and writing, in that order.
  EXPECT_EQ(f.connections.interest(2), (HookConnections::Interest{false, false})) << "nothing is read meanwhile";
}

TEST(HookConnections, AtTheLimitTheOldestIdleGivesWayThenTheSlowestAndNeverAnAwaitedOne) {
  // Each case fills four places (keys 2..5) and names the one that a fifth takes.
  struct Case {
    const char* name;
    std::function<void(Fixture&)> fill;
    std::optional<ConnectionKey> victim;  // nullopt: the newcomer is refused
  };
  // Opened at t0 but idle from `answered`, the moment its answer was taken.
  auto idle = [](Fixture& f, ConnectionKey key, HookClock::time_point answered) {
    f.open(key, t0, ping);
    f.serve(key, answered);
  };
  auto waiting = [](Fixture& f, ConnectionKey key) { f.open(key, t0, post("{}")); };
  // The answer is queued and nothing is taken, so the connection stays in writing.
  auto writing = [](Fixture& f, ConnectionKey key) {
    f.open(key, t0, post("{}"));
    f.connections.answer(key, HookAnswer{200, Json{{"ok", true}}}, false, t0);
  };
  const Case cases[] = {
      {"oldest idle before any slow one",
       [&](Fixture& f) {
         // Key 4 has been idle since 1 s and key 3 since 2 s, so 4 goes. Key 2 is older than both,
         // but an idle connection gives way before a slow one.
         f.open(2, t0, slow_head);
         idle(f, 3, t0 + 2s);
         idle(f, 4, t0 + 1s);
         waiting(f, 5);
       },
       4},
      {"no idle: the request that began longest ago",
       [&](Fixture& f) {
         // Key 3 began at 500 ms and key 2 at 1 s. The order of opening would pick 2, so this
         // shows that the time decides.
         f.open(2, t0 + 1s, slow_head);
         f.open(3, t0 + 500ms, slow_head);
         waiting(f, 4);
         writing(f, 5);
       },
       3},
      {"a connection that has sent nothing is slow, not idle",
       [&](Fixture& f) {
         // Key 2 has been open the longest without a byte. It counts as having a request to come,
         // so the idle key 3 goes first.
         f.open(2, t0);
         idle(f, 3, t0 + 3s);
         waiting(f, 4);
         waiting(f, 5);
       },
       3},
      {"an idle connection whose next request has begun is slow",
       [&](Fixture& f) {
         // Key 3 gives way although its new bytes came at 2 s, long after key 2 began at 500 ms:
         // it had been back to reading since 100 ms.
         f.open(2, t0 + 500ms, slow_head);
         idle(f, 3, t0 + 100ms);
         f.connections.received(3, "GET /pi", t0 + 2s);
         waiting(f, 4);
         waiting(f, 5);
       },
       3},
      {"a closing connection counts as idle",
       [&](Fixture& f) {
         // Key 3 is closing only since 3 s and key 2 has been slow since t0, yet 3 goes first.
         f.open(2, t0, slow_head);
         f.open(3, t0, post("{}", "Connection: close\r\n"));
         f.serve(3, t0 + 3s);
         waiting(f, 4);
         waiting(f, 5);
       },
       3},
      {"equal times: the first to arrive",
       [&](Fixture& f) {
         // All four began at t0, so the time cannot decide and the first one opened goes.
         f.open(2, t0, slow_head);
         f.open(3, t0, slow_head);
         f.open(4, t0, slow_head);
         f.open(5, t0, slow_head);
       },
       2},
      {"only awaited and outgoing answers: none gives way",
       [&](Fixture& f) {
         // An answer that is awaited or on its way out would be lost, so the limit holds against
         // the newcomer instead.
         waiting(f, 2);
         writing(f, 3);
         waiting(f, 4);
         writing(f, 5);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f([](HookPolicy& p) { p.max_connections = 4; });
    c.fill(f);
    ASSERT_EQ(f.connections.size(), 4u);
    f.effects();
    // A newcomer is let in exactly when another gives way, so the number of connections stays at
    // the limit of 4.
    const bool admitted = f.connections.open(9, t0 + 4s);
    Effects& fx = f.effects();
    EXPECT_EQ(admitted, c.victim.has_value());
    EXPECT_EQ(f.connections.has(9), admitted);
    if (c.victim) {
      EXPECT_EQ(fx.closed, std::vector<ConnectionKey>{*c.victim});
      EXPECT_EQ(f.connections.size(), 4u);
    } else {
      EXPECT_TRUE(fx.closed.empty());
    }
  }
}

TEST(HookConnections, WithoutDescriptorsOneGivesWayOrAcceptingPausesForItsRetryTime) {
  Fixture f;
  f.open(2, t0, slow_head);
  f.open(3, t0, post("{}"));
  f.effects();
  // True means that a connection was given up and accepting can go on. Key 2 is still sending its
  // head and goes; key 3 waits for an answer and stays.
  EXPECT_TRUE(f.connections.out_of_descriptors(t0 + 1s));
  Effects& shed = f.effects();
  EXPECT_EQ(shed.closed, std::vector<ConnectionKey>{2});
  // `accepting` is set when it changes and is empty otherwise, so an empty value means to carry on
  // as before, not to stop.
  EXPECT_FALSE(shed.accepting.has_value());

  // Only an awaited answer left: nothing can go, so accepting stops for 50 ms.
  EXPECT_FALSE(f.connections.out_of_descriptors(t0 + 2s));
  EXPECT_EQ(f.effects().accepting, false);
  // The pause shares `next_deadline` with the connections, so the same timer ends both. Key 3 is
  // waiting and adds no deadline, which leaves the pause as the one thing due.
  EXPECT_EQ(f.connections.next_deadline(), t0 + 2s + 50ms);
  f.connections.expire(t0 + 2s + 50ms - tick);
  EXPECT_FALSE(f.effects().accepting.has_value());
  f.connections.expire(t0 + 2s + 50ms);
  EXPECT_EQ(f.effects().accepting, true);
  EXPECT_EQ(f.connections.next_deadline(), HookClock::time_point::max());
  EXPECT_TRUE(f.connections.has(3));
}

TEST(HookConnections, PipelinedRequestsAreHandedOutOneByOneInTheOrderSent) {
  Fixture f;
  const std::string stream = post(R"({"n":1})") + ping + post(R"({"n":3})");
  // The first read cuts the third request; the rest comes while the second is still unread.
  const std::size_t cut = stream.size() - 4;
  f.open(2, t0, stream.substr(0, cut));
  Effects& first = f.effects();
  ASSERT_EQ(first.calls.size(), 1u);
  EXPECT_EQ(first.calls[0].request.body, R"({"n":1})");
  EXPECT_FALSE(f.connections.wants_read(2)) << "nothing more is read while a request is with the hook thread";
  EXPECT_FALSE(f.connections.read_unread(t0)) << "the next one waits for this answer";

  f.serve(2, t0 + 1s);
  EXPECT_FALSE(f.connections.wants_read(2)) << "bytes already read go first";
  // These bytes join the end of those still held back, behind the whole `/ping` request, so the
  // order sent is kept.
  f.connections.received(2, stream.substr(cut), t0 + 1s);
  f.effects();
  // Answering does not hand out the next request by itself. The caller asks with `read_unread`,
  // which returns true when held bytes were read and false when a request is still waiting or
  // nothing is left.
  ASSERT_TRUE(f.connections.read_unread(t0 + 1s));
  Effects& second = f.effects();
  ASSERT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(second.calls[0].request.target, "/ping");
  f.serve(2, t0 + 1s);
  ASSERT_TRUE(f.connections.read_unread(t0 + 1s));
  Effects& third = f.effects();
  ASSERT_EQ(third.calls.size(), 1u);
  EXPECT_EQ(third.calls[0].request.body, R"({"n":3})");
  f.serve(2, t0 + 1s);
  // With nothing held back, the connection turns to the socket again for its next request.
  EXPECT_FALSE(f.connections.read_unread(t0 + 1s));
  EXPECT_TRUE(f.connections.wants_read(2));
  EXPECT_EQ(f.connections.stage(2), Stage::reading);
}

TEST(HookConnections, AnswersFollowWhatTheRequestAsked) {
  struct Case {
    const char* name;
    std::string request;
    bool head_only;
    bool closes;
  };
  // HTTP/1.1 keeps the connection unless asked to close it, while HTTP/1.0 closes without being
  // asked. The answer to HEAD states the length 11 of `{"ok":true}` but leaves the body out.
  const Case cases[] = {
      {"kept alive", post("{}"), false, false},
      {"Connection: close", post("{}", "Connection: close\r\n"), false, true},
      {"HTTP/1.0", "POST /hook/t/Stop HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", false, true},
      {"HEAD", "HEAD /ping HTTP/1.1\r\nHost: x\r\n\r\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open(2, t0, c.request);
    ASSERT_EQ(f.effects().calls.size(), 1u);
    const std::string out = f.serve(2, t0, c.head_only);
    const std::string body = c.head_only ? "" : R"({"ok":true})";
    EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n" +
                       std::string(c.closes ? "Connection: close\r\n" : "") + "\r\n" + body);
    Effects& fx = f.effects();
    // A closing answer, once taken, gives a `shut` effect and the closing stage together; a kept
    // connection gets neither.
    EXPECT_EQ(holds(fx.shut, 2), c.closes);
    EXPECT_EQ(f.connections.stage(2), c.closes ? Stage::closing : Stage::reading);
  }
}

TEST(HookConnections, ContinueIsSentOnceTheHeadIsInAndAnAnswerGoesOutInPieces) {
  Fixture f;
  const std::string request = post(R"({"title":"Later"})", "Expect: 100-continue\r\n");
  const std::size_t head_end = request.find("\r\n\r\n") + 4;
  // Stops short of the last CRLF, so the blank line that ends the head is missing and the next two
  // bytes complete it.
  f.open(2, t0, request.substr(0, head_end - 2));
  EXPECT_TRUE(f.connections.unsent(2).empty()) << "not before the head is whole";
  f.connections.received(2, "\r\n", t0);
  EXPECT_EQ(f.connections.unsent(2), "HTTP/1.1 100 Continue\r\n\r\n");
  // Both directions are open at once: the interim answer goes out while the body is still
  // expected.
  EXPECT_EQ(f.connections.interest(2), (HookConnections::Interest{true, true}));
  f.take_output(2, t0);
  f.connections.received(2, request.substr(head_end, 5), t0);
  EXPECT_TRUE(f.connections.unsent(2).empty()) << "only once";
  f.connections.received(2, request.substr(head_end + 5), t0);
  f.effects();
  ASSERT_EQ(f.last.calls.size(), 1u);
  EXPECT_EQ(f.last.calls[0].request.body, R"({"title":"Later"})");

  // An answer that the client takes slowly: written piece by piece, its time counted from the answer.
  f.connections.answer(2, HookAnswer{404, Json{{"error", "x"}}}, false, t0 + 1s);
  const std::size_t size = f.connections.unsent(2).size();
  f.connections.sent(2, 10, t0 + 2s);
  EXPECT_EQ(f.connections.unsent(2).size(), size - 10);
  EXPECT_EQ(f.connections.stage(2), Stage::writing);
  EXPECT_EQ(f.connections.interest(2), (HookConnections::Interest{false, true}));
  // The answer came at 1 s and has 5 s, so 6 s. The 10 bytes taken at 2 s do not extend it.
  EXPECT_EQ(f.connections.next_deadline(), t0 + 6s);
  f.connections.sent(2, size - 10, t0 + 3s);
  EXPECT_EQ(f.connections.stage(2), Stage::reading);
  // The last byte was taken at 3 s, and 5 s more give 8 s.
  EXPECT_EQ(f.connections.next_deadline(), t0 + 8s) << "the wait for the next request begins";
}

TEST(HookConnections, UnreadableRequestsAreRefusedThenReadOffUpToALimit) {
  struct Case {
    const char* name;
    std::string bytes;
    int status;
  };
  // The head of 20,000 bytes is refused without its end ever arriving, so the size is checked
  // while it is being read.
  const Case cases[] = {
      {"head too large", "GET /ping HTTP/1.1\r\nX-Big: " + std::string(20'000, 'v'), 431},
      {"another HTTP version", "GET /ping HTTP/2.0\r\n\r\n", 505},
      {"not HTTP", "\x01\x02 nonsense\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open(2, t0, c.bytes);
    Effects& fx = f.effects();
    // A refused request is not handed out; the connection writes the answer itself, with an empty
    // body and `Connection: close`.
    EXPECT_TRUE(fx.calls.empty());
    const std::string out(f.connections.unsent(2));
    EXPECT_EQ(out, "HTTP/1.1 " + std::to_string(c.status) + " " +
                       (c.status == 431 ? "Request Header Fields Too Large"
                        : c.status == 505 ? "HTTP Version Not Supported"
                                          : "Bad Request") +
                       "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    f.take_output(2, t0 + 1s);
    EXPECT_TRUE(holds(f.effects().shut, 2));
    EXPECT_EQ(f.connections.stage(2), Stage::closing);
    // Reading goes on after the refusal because closing a TCP socket with unread input can reset
    // the connection, and the client may then lose the answer.
    EXPECT_TRUE(f.connections.wants_read(2));
    // What the client still sends is read off, up to 1 MiB.
    f.connections.received(2, std::string(1 << 20, 'x'), t0 + 1s);
    // Exactly 1 MiB is still within the limit, and the one byte after it closes the connection.
    EXPECT_TRUE(f.connections.has(2));
    f.connections.received(2, "x", t0 + 1s);
    EXPECT_TRUE(f.closed(2));
  }
}

TEST(HookConnections, EndsAndHangUps) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> run;  // on connection 2
    bool served;                        // a call came out of it, answered with Connection: close
  };
  const Case cases[] = {
      {"input ends before anything", [](Fixture& f) { f.connections.ended(2, t0); }, false},
      {"input ends inside the head",
       [](Fixture& f) {
         f.connections.received(2, slow_head, t0);
         f.connections.ended(2, t0);
       },
       false},
      {"input ends inside the body",
       [](Fixture& f) {
         // `Content-Length` counts the three dots that are then cut off, so the body is short by 3
         // bytes. What did arrive is readable JSON and is handed out as it stands.
         const std::string whole = post(R"({"title":"Short"}...)");
         f.connections.received(2, whole.substr(0, whole.size() - 3), t0);
         f.connections.ended(2, t0);
       },
       true},
      {"input ends while closing",
       [](Fixture& f) {
         f.connections.received(2, post("{}", "Connection: close\r\n"), t0);
         f.effects();
         f.serve(2, t0);
         // The client's end of input finishes the closing stage early, without waiting for its
         // deadline.
         f.connections.ended(2, t0);
       },
       false},
      {"writing fails",
       [](Fixture& f) {
         f.connections.received(2, post("{}"), t0);
         f.effects();
         f.connections.answer(2, HookAnswer{200, Json{{"ok", true}}}, false, t0);
         // A client that cannot be written to is given up at once, with the rest of its answer.
         f.connections.write_failed(2);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.open(2, t0);
    c.run(f);
    Effects& fx = f.effects();
    if (c.served) {
      ASSERT_EQ(fx.calls.size(), 1u);
      EXPECT_EQ(fx.calls[0].request.body, R"({"title":"Short"})");
      EXPECT_NE(f.serve(2, t0).find("Connection: close"), std::string::npos);
    } else {
      EXPECT_TRUE(f.closed(2));
      EXPECT_TRUE(holds(fx.closed, 2));
    }
  }

  // A peer gone while its request is with the hook thread: the answer is not written.
  Fixture f;
  f.open(2, t0, post("{}"));
  f.effects();
  // The key must stay known until `answer` is called for it. The answer then closes the connection
  // instead of queuing a write.
  f.connections.hung_up(2);
  EXPECT_TRUE(f.connections.has(2)) << "the request is still served";
  f.connections.answer(2, HookAnswer{200, Json{{"ok", true}}}, false, t0);
  Effects& fx = f.effects();
  EXPECT_TRUE(fx.writes.empty());
  EXPECT_TRUE(holds(fx.closed, 2));
}

