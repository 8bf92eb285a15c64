// An HTTP/1.x request reader for the hook endpoint: fed whatever bytes arrive, it takes
// one request at a time off a connection (request line, headers, a body by length or in
// chunks) within fixed limits, so that no client can make it hold more than those.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace zk {

struct HttpLimits {
  std::size_t head_bytes = 16 * 1024;    // request line and header lines together (chunk trailers too)
  std::size_t header_count = 100;
  std::size_t body_bytes = 16 << 20;     // a larger body is read off the connection and not kept
};

// Body bytes held by all requests of one endpoint together; a body that would go past it
// is read off and not kept, like one over the per-body limit.
class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  bool take(std::size_t n);
  void give(std::size_t n) { used_.fetch_sub(n); }
  std::size_t used() const { return used_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

struct HttpRequest {
  std::string method;
  std::string target;  // as sent
  int minor_version = 1;
  bool keep_alive = true;
  bool expects_continue = false;  // asked for "100 Continue" before sending its body
  bool head_only = false;         // HEAD: the answer carries no body
  std::string body;
  bool body_dropped = false;  // too large to keep: read off the connection, `body` left empty
  bool body_cut = false;      // the connection ended (or ran out of time) inside the body

  HttpRequest() = default;
  HttpRequest(HttpRequest&& other) noexcept;
  HttpRequest& operator=(HttpRequest&& other) noexcept;
  HttpRequest(const HttpRequest&) = delete;
  HttpRequest& operator=(const HttpRequest&) = delete;
  ~HttpRequest() { release(); }

  // Gives the body's bytes back to the budget they were taken from.
  void release();

 private:
  friend class HttpReader;
  std::shared_ptr<ByteBudget> budget_;
  std::size_t held_ = 0;
};

class HttpReader {
 public:
  enum class Status {
    more,            // everything given was taken; the request is not complete yet
    complete,        // `request()` is whole; the rest of the input belongs to the next one
    bad_request,     // not HTTP/1.x as this reader takes it
    too_large,       // the head is longer, or has more header lines, than allowed
    bad_version,     // an HTTP version other than 1.0 and 1.1
  };

  HttpReader(HttpLimits limits, std::shared_ptr<ByteBudget> budget);

  // Takes bytes from the front of `input` up to the end of the current request.
  Status consume(std::string_view& input);

  // Whether the head has been read (the request line is known, the body may follow).
  bool head_read() const { return phase_ > Phase::head; }
  // Whether any byte of the current request has arrived.
  bool started() const { return phase_ != Phase::head || !head_.empty(); }

  // The connection ended, or its time ran out, inside the body: the request is complete
  // with what arrived. False when the head was not whole yet (no request at all).
  bool cut_short();

  HttpRequest& request() { return request_; }
  // Ready for the next request on the same connection.
  void reset();

 private:
  enum class Phase { head, body, chunk_size, chunk_data, chunk_end, trailers, complete };

  Status parse_head();
  void keep_body(std::string_view bytes);
  Status take_line(std::string_view& input, std::string& line, std::size_t limit, bool& whole);

  HttpLimits limits_;
  std::shared_ptr<ByteBudget> budget_;
  Phase phase_ = Phase::head;
  std::string head_;
  std::size_t scanned_ = 0;     // how much of head_ has been searched for its end
  std::size_t remaining_ = 0;   // body bytes (or chunk bytes) still to come
  std::string line_;            // a chunk-size or trailer line being read
  std::size_t trailer_bytes_ = 0;
  HttpRequest request_;
};

}  // namespace zk
