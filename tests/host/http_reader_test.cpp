/*
 * Drives HttpReader with raw request bytes and compares what it makes of them with a written-out
 * expectation. feed passes the bytes through consume in pieces and gathers the result in an
 * Outcome, while done and failed build the Outcome a case expects. One table covers accepted and
 * refused requests, each run with three piece sizes so that tokens split between two reads are
 * tested too. The other tests call the reader directly, for input that ends early and for readers
 * sharing one ByteBudget; there, reset comes before a reader is given its next request.
 */
#include "hook/http_reader.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zk;
using Status = HttpReader::Status;
using namespace std::string_literals;

namespace {

// The defaults describe a reader that still waits for input. For a refused request only status
// differs from them, which is why failed sets nothing else.
struct Outcome {
  Status status = Status::more;
  std::string method, target, body;
  bool keep_alive = false, expects_continue = false, head_only = false, dropped = false;
  std::string rest;  // input left for the next request
};

// A new field has to be compared here and printed below, or cases would pass without checking it.
bool operator==(const Outcome& a, const Outcome& b) {
  return a.status == b.status && a.method == b.method && a.target == b.target && a.body == b.body &&
         a.keep_alive == b.keep_alive && a.expects_continue == b.expects_continue && a.head_only == b.head_only &&
         a.dropped == b.dropped && a.rest == b.rest;
}

// GoogleTest prints both sides of a mismatch with this. The body appears only as its size, so two
// different bodies of equal length look the same in the message.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "status " << static_cast<int>(o.status) << " " << o.method << " " << o.target << " body["
             << o.body.size() << "] keep " << o.keep_alive << " continue " << o.expects_continue << " head "
             << o.head_only << " dropped " << o.dropped << " rest[" << o.rest << "]";
}

// Low enough for the table to cross each limit with short input: a ninth header, a body of 101
// bytes, a header value of 2000.
HttpLimits small_limits() {
  HttpLimits limits;
  limits.head_bytes = 1024;
  limits.header_count = 8;
  limits.body_bytes = 100;
  return limits;
}

// Feeds `bytes` in pieces of `step` bytes (0: all at once) until the reader stops taking.
Outcome feed(const std::string& bytes, std::size_t step) {
  // The budget of 1 MiB is far above the 100-byte body limit, so a body dropped in the table is
  // dropped for its own length.
  HttpReader reader(small_limits(), std::make_shared<ByteBudget>(1 << 20));
  Outcome o;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = step == 0 ? bytes.size() - at : std::min(step, bytes.size() - at);
    std::string_view piece(bytes.data() + at, n);
    o.status = reader.consume(piece);
    // consume takes the view by reference and moves it past what it read. If 7 bytes were offered
    // and 2 are left in piece, the position goes forward by 5 and the next round begins at the
    // first byte not taken.
    at += n - piece.size();
    if (o.status != Status::more) break;
  }
  // The request is read only once it is complete, so a refused case makes no claim about fields
  // the reader may have filled before it failed.
  if (o.status == Status::complete) {
    const HttpRequest& r = reader.request();
    o.method = r.method;
    o.target = r.target;
    o.body = r.body;
    o.keep_alive = r.keep_alive;
    o.expects_continue = r.expects_continue;
    o.head_only = r.head_only;
    o.dropped = r.body_dropped;
    o.rest = bytes.substr(at);
  }
  return o;
}

// keep_alive defaults to true because an HTTP/1.1 connection stays open unless the request asks to
// close it.
Outcome done(std::string method, std::string target, std::string body = "", bool keep_alive = true) {
  Outcome o;
  o.status = Status::complete;
  o.method = std::move(method);
  o.target = std::move(target);
  o.body = std::move(body);
  o.keep_alive = keep_alive;
  return o;
}

Outcome failed(Status status) {
  Outcome o;
  o.status = status;
  return o;
}

}  // namespace

TEST(HttpReader, ReadsRequestsAlikeWhateverPiecesTheyArriveIn) {
  struct Case {
    const char* name;
    std::string bytes;
    Outcome expected;
  };
  // Changes a copy and returns it, so a case can set a single field inside the initializer list.
  auto with = [](Outcome o, auto change) {
    change(o);
    return o;
  };
  const std::string headers_at_limit = [] {
    std::string h;
    // X-0 to X-7 make exactly the 8 headers allowed; the refused case adds one more.
    for (int i = 0; i < 8; ++i) h += "X-" + std::to_string(i) + ": v\r\n";
    return h;
  }();
  // Chunk sizes are hexadecimal: A means 10 bytes, so 3 + 10 gives a 13-byte body, and two chunks
  // of size 40 bring 64 bytes each, 128 in all and past the limit of 100. A body over the limit
  // still ends in complete, with an empty body and dropped set, while an oversized head, trailer
  // or chunk size line is refused. The value with a zero byte needs the s suffix, since a plain
  // literal would end at that byte when turned into a string.
  const std::vector<Case> cases = {
      {"no body", "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n", done("GET", "/ping")},
      {"length", "POST /hook/a/Stop HTTP/1.1\r\nContent-Length: 7\r\n\r\n{\"a\":1}", done("POST", "/hook/a/Stop", "{\"a\":1}")},
      {"line feeds alone", "POST /a HTTP/1.1\nContent-Length: 2\n\nok", done("POST", "/a", "ok")},
      {"empty lines before", "\r\n\r\nGET /x HTTP/1.1\r\n\r\n", done("GET", "/x")},
      {"target as sent", "POST //hook/%41?\xff/b HTTP/1.1\r\n\r\n", done("POST", "//hook/%41?\xff/b")},
      {"chunks, extensions and trailers",
       "POST /c HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
       done("POST", "/c", "abc0123456789")},
      {"length of equal copies", "POST /a HTTP/1.1\r\nContent-Length: 2, 2\r\ncontent-length: 2\r\n\r\nok", done("POST", "/a", "ok")},
      {"HTTP/1.0 closes", "GET /a HTTP/1.0\r\n\r\n", done("GET", "/a", "", false)},
      {"HTTP/1.0 kept alive", "GET /a HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", done("GET", "/a")},
      {"close asked", "GET /a HTTP/1.1\r\nConnection: foo, close\r\n\r\n", done("GET", "/a", "", false)},
      {"continue asked", "POST /a HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Length: 1\r\n\r\nx",
       with(done("POST", "/a", "x"), [](Outcome& o) { o.expects_continue = true; })},
      {"continue needs a body", "GET /a HTTP/1.1\r\nExpect: 100-continue\r\n\r\n", done("GET", "/a")},
      {"HEAD", "HEAD /ping HTTP/1.1\r\n\r\n", with(done("HEAD", "/ping"), [](Outcome& o) { o.head_only = true; })},
      {"any method", "TRACE /hook/a HTTP/1.1\r\n\r\n", done("TRACE", "/hook/a")},
      {"the next request stays", "POST /a HTTP/1.1\r\nContent-Length: 1\r\n\r\nxGET /b HTTP/1.1\r\n\r\n",
       with(done("POST", "/a", "x"), [](Outcome& o) { o.rest = "GET /b HTTP/1.1\r\n\r\n"; })},
      {"body over the limit is read off", "POST /a HTTP/1.1\r\nContent-Length: 101\r\n\r\n" + std::string(101, 'b') + "GET",
       with(done("POST", "/a"), [](Outcome& o) {
         // The 101 body bytes are consumed although they are not kept; otherwise they would be
         // taken for the start of the next request.
         o.dropped = true;
         o.rest = "GET";
       })},
      {"chunks over the limit", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'c') +
                                    "\r\n40\r\n" + std::string(64, 'c') + "\r\n0\r\n\r\n",
       with(done("POST", "/a"), [](Outcome& o) { o.dropped = true; })},
      {"headers at the limit", "GET /a HTTP/1.1\r\n" + headers_at_limit + "\r\n", done("GET", "/a")},
      // Refused.
      {"one header too many", "GET /a HTTP/1.1\r\n" + headers_at_limit + "X-9: v\r\n\r\n", failed(Status::too_large)},
      {"head too long", "GET /a HTTP/1.1\r\nX: " + std::string(2000, 'v') + "\r\n\r\n", failed(Status::too_large)},
      {"head without end", "GET /a HTTP/1.1\r\nX: " + std::string(2000, 'v'), failed(Status::too_large)},
      {"trailers too long", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\nT: " + std::string(1100, 't') + "\r\n\r\n",
       failed(Status::too_large)},
      {"chunk size line too long", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(1100, 'e'),
       failed(Status::too_large)},
      {"HTTP/2", "GET /a HTTP/2.0\r\n\r\n", failed(Status::bad_version)},
      {"HTTP/1.2", "GET /a HTTP/1.2\r\n\r\n", failed(Status::bad_version)},
      {"garbage", "\x16\x03\x01\x02\xfc\x03\x03 \xe5\r\n\r\n", failed(Status::bad_request)},
      {"no version", "GET /a\r\n\r\n", failed(Status::bad_request)},
      {"not HTTP", "GET /a HTXP/1.1\r\n\r\n", failed(Status::bad_request)},
      {"blank in the target", "GET /a b HTTP/1.1\r\n\r\n", failed(Status::bad_request)},
      {"control in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", failed(Status::bad_request)},
      {"method not a token", "G(T /a HTTP/1.1\r\n\r\n", failed(Status::bad_request)},
      {"blank before the colon", "GET /a HTTP/1.1\r\nHost : x\r\n\r\n", failed(Status::bad_request)},
      {"continuation line", "GET /a HTTP/1.1\r\nX: a\r\n  b\r\n\r\n", failed(Status::bad_request)},
      {"no colon", "GET /a HTTP/1.1\r\nX\r\n\r\n", failed(Status::bad_request)},
      {"control in a value", "GET /a HTTP/1.1\r\nX: a\0b\r\n\r\n"s, failed(Status::bad_request)},
      {"lengths differ", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", failed(Status::bad_request)},
      {"length not a number", "POST /a HTTP/1.1\r\nContent-Length: +1\r\n\r\na", failed(Status::bad_request)},
      {"length too long", "POST /a HTTP/1.1\r\nContent-Length: 1234567890123456789012\r\n\r\n", failed(Status::bad_request)},
      {"length and chunks", "POST /a HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       failed(Status::bad_request)},
      {"another coding", "POST /a HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", failed(Status::bad_request)},
      {"bad chunk size", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", failed(Status::bad_request)},
      {"chunk without its end", "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n0\r\n\r\n",
       failed(Status::bad_request)},
  };
  for (const Case& c : cases) {
    // Step 1 puts a break between every two bytes, so each state of the reader has to survive a
    // return to the caller; 7 gives pieces that often hold the end of one element and the start of
    // the next.
    for (std::size_t step : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(step));
      EXPECT_EQ(feed(c.bytes, step), c.expected);
    }
  }
}

TEST(HttpReader, ABodyCutShortIsCompleteWithWhatArrived) {
  HttpReader reader(small_limits(), std::make_shared<ByteBudget>(1 << 20));
  EXPECT_FALSE(reader.cut_short());  // nothing yet: no request
  std::string_view part = "POST /a HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"title\"";
  EXPECT_EQ(reader.consume(part), Status::more);
  EXPECT_TRUE(reader.head_read());
  // The head is whole and 8 of the 50 announced body bytes are in, so they can be used as a
  // request, with body_cut marking it as partial.
  EXPECT_TRUE(reader.cut_short());
  EXPECT_EQ(reader.request().body, "{\"title\"");
  EXPECT_TRUE(reader.request().body_cut);

  // The same reader starts over. Now the input ends inside a header name, so there is no request
  // to hand on, although started() reports that bytes came in.
  reader.reset();
  std::string_view head_only = "POST /a HTTP/1.1\r\nContent-";
  EXPECT_EQ(reader.consume(head_only), Status::more);
  EXPECT_TRUE(reader.started());
  EXPECT_FALSE(reader.cut_short());
}

TEST(HttpReader, LargeBodiesShareOneBudgetAndGiveItBack) {
  HttpLimits limits;
  // A limit of 1 MiB lets the 150 KiB body through, so a drop in this test comes from the 100 KiB
  // budget. The first body must be kept whole even though it is larger than that budget.
  limits.body_bytes = 1 << 20;
  auto budget = std::make_shared<ByteBudget>(100 * 1024);
  const std::string body(150 * 1024, 'x');
  const std::string request = "POST /a HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

  HttpReader first(limits, budget), second(limits, budget), small(limits, budget);
  // Each reader needs its own view because consume moves it. The views point into request, which
  // must outlive them.
  std::string_view a = request, b = request;
  ASSERT_EQ(first.consume(a), Status::complete);
  EXPECT_EQ(first.request().body.size(), body.size());
  EXPECT_GT(budget->used(), 0u);
  // The first holds most of the budget: the second's body is read off and not kept ...
  ASSERT_EQ(second.consume(b), Status::complete);
  EXPECT_TRUE(second.request().body_dropped);
  // ... while a small body never needs the budget.
  std::string_view c = "POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nsmall";
  ASSERT_EQ(small.consume(c), Status::complete);
  EXPECT_EQ(small.request().body, "small");

  // A request moved on (to the hook thread) holds its share until it is released.
  HttpRequest taken = std::move(first.request());
  // The share went along with the moved request, so resetting the reader must not give it back.
  first.reset();
  EXPECT_GT(budget->used(), 0u);
  taken.release();
  // Zero also shows that second and small hold no share, as neither has been reset yet.
  EXPECT_EQ(budget->used(), 0u);
  second.reset();
  std::string_view again = request;
  ASSERT_EQ(second.consume(again), Status::complete);
  // With the budget free again, the same bytes that were dropped before are kept.
  EXPECT_FALSE(second.request().body_dropped);
}
