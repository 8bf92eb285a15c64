/*
 * Turns the bytes of a connection into one request at a time, however they are split between
 * calls. consume runs a state machine over phase_: it gathers the head, parse_head picks the next
 * phase from the headers, and body bytes go through keep_body until the request is complete.
 * Unfinished heads and lines wait in head_ and line_ for the next call. Body bytes past a free
 * allowance are charged to a shared budget, and the request carries that charge until it is
 * released or destroyed. After a complete request, reset has to run before the next one can be
 * read.
 */
#include "hook/http_reader.h"

#include <algorithm>
#include <charconv>

namespace zk {
namespace {

// Bodies up to this size are kept without drawing on the shared budget: every request
// of an ordinary client fits, whatever larger ones hold.
constexpr std::size_t free_body_bytes = 64 * 1024;
constexpr std::size_t chunk_line_bytes = 1024;

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char); }

// Folds ASCII letters only, so comparisons do not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Calls `each` with every element of a comma-separated header value, trimmed.
template <typename F>
void for_each_element(std::string_view value, F each) {
  // Empty elements are passed on too: "5," yields "5" and then an empty one, which the
  // Content-Length check refuses.
  for (;;) {
    const std::size_t comma = value.find(',');
    each(trim(value.substr(0, comma)));
    if (comma == std::string_view::npos) return;
    value.remove_prefix(comma + 1);
  }
}

// The next line of `text` from `pos` (line feed or carriage return and line feed).
std::string_view next_line(std::string_view text, std::size_t& pos) {
  const std::size_t feed = text.find('\n', pos);
  // Without a line feed the count is larger than what is left and substr stops at the end of the
  // text. At the very end the line is empty, which also stops the header loop in parse_head.
  std::string_view line = text.substr(pos, feed - pos);
  pos = feed == std::string_view::npos ? text.size() : feed + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool ByteBudget::take(std::size_t n) {
  std::size_t used = used_.load();
  do {
    // A failed exchange loads the current total into `used`, so the limit is tested again with
    // what other threads have added meanwhile.
    if (used + n > limit_) return false;
  } while (!used_.compare_exchange_weak(used, used + n));
  return true;
}

HttpRequest::HttpRequest(HttpRequest&& other) noexcept { *this = std::move(other); }

HttpRequest& HttpRequest::operator=(HttpRequest&& other) noexcept {
  if (this == &other) return *this;
  // Must come before budget_ and held_ are overwritten, or the bytes charged to the old body would
  // never be given back.
  release();
  method = std::move(other.method);
  target = std::move(other.target);
  minor_version = other.minor_version;
  keep_alive = other.keep_alive;
  expects_continue = other.expects_continue;
  head_only = other.head_only;
  body = std::move(other.body);
  body_dropped = other.body_dropped;
  body_cut = other.body_cut;
  budget_ = std::move(other.budget_);
  held_ = other.held_;
  // The charge moves along with the body, so it is given back once, by the new owner.
  other.held_ = 0;
  return *this;
}

// Zeroing held_ makes a second call do nothing, so an early release and the destructor do not both
// give the bytes back. The body itself is left as it is.
void HttpRequest::release() {
  if (budget_ && held_ > 0) budget_->give(held_);
  held_ = 0;
}

HttpReader::HttpReader(HttpLimits limits, std::shared_ptr<ByteBudget> budget)
    : limits_(limits), budget_(std::move(budget)) {
  reset();
}

void HttpReader::reset() {
  phase_ = Phase::head;
  head_.clear();
  scanned_ = 0;
  remaining_ = 0;
  line_.clear();
  trailer_bytes_ = 0;
  // The assignment releases what the old request still held. A fresh request has no budget, so it
  // is attached afterwards.
  request_ = HttpRequest();
  request_.budget_ = budget_;
}

bool HttpReader::cut_short() {
  if (phase_ == Phase::head) return false;
  if (phase_ != Phase::complete) request_.body_cut = true;
  phase_ = Phase::complete;
  return true;
}

// Appends to the body, or drops the whole body when a limit refuses the bytes. The caller takes
// the bytes off the input either way, so the connection stays in step with the next request.
void HttpReader::keep_body(std::string_view bytes) {
  HttpRequest& r = request_;
  if (r.body_dropped || bytes.empty()) return;
  const std::size_t size = r.body.size() + bytes.size();
  std::size_t charge = 0;
  // Only growth beyond the free size is charged. With 60 KiB kept and 10 KiB arriving, size is 70
  // KiB and the charge is 70 - 64 = 6 KiB; a further 10 KiB is charged in full, 80 - 70.
  if (size > free_body_bytes) charge = size - std::max(r.body.size(), free_body_bytes);
  // The per-body limit is tested first, so a body that fails it takes nothing from the budget.
  // Without a budget, no body grows past the free size.
  if (size > limits_.body_bytes || (charge > 0 && !(budget_ && budget_->take(charge)))) {
    r.release();
    // The swap frees the memory; clear could keep the capacity allocated.
    std::string().swap(r.body);
    r.body_dropped = true;
    return;
  }
  r.held_ += charge;
  r.body.append(bytes);
}

// Moves input into `line` up to the next line feed, and is called again with the same `line` until
// `whole` is true. The carriage return counts toward the limit and is cut only from a whole line,
// since it may arrive in an earlier call than the feed. On too_large, line and input are
// unchanged.
HttpReader::Status HttpReader::take_line(std::string_view& input, std::string& line, std::size_t limit, bool& whole) {
  const std::size_t feed = input.find('\n');
  const std::size_t take = feed == std::string_view::npos ? input.size() : feed;
  if (line.size() + take > limit) return Status::too_large;
  line.append(input.substr(0, take));
  whole = feed != std::string_view::npos;
  input.remove_prefix(whole ? feed + 1 : take);
  if (whole && !line.empty() && line.back() == '\r') line.pop_back();
  return Status::more;
}

HttpReader::Status HttpReader::consume(std::string_view& input) {
  // A phase either returns or moves phase_ on and goes round again, so one call can pass through
  // several phases, and a request without a body completes even when no input is left.
  for (;;) {
    switch (phase_) {
      case Phase::head: {
        // Empty lines before a request are allowed (and left over from a previous body).
        if (head_.empty()) {
          while (!input.empty() && (input.front() == '\r' || input.front() == '\n')) input.remove_prefix(1);
          if (input.empty()) return Status::more;
        }
        // Lets head_ grow to one byte past the limit, which is how an overlong head is noticed:
        // with a limit of 16384 and an empty head_, up to 16385 bytes are taken.
        const std::size_t room = limits_.head_bytes + 1 - std::min(head_.size(), limits_.head_bytes);
        const std::size_t taken = std::min(room, input.size());
        const std::size_t before = head_.size();
        head_.append(input.substr(0, taken));
        // The head ends at its first empty line.
        std::size_t end = std::string::npos;
        // Resumes near the end of what earlier calls searched, so a head arriving in small pieces
        // is not scanned from the start each time.
        for (std::size_t i = scanned_; i < head_.size(); ++i) {
          if (head_[i] != '\n') continue;
          if (i >= 1 && head_[i - 1] == '\n') end = i + 1;
          if (i >= 2 && head_[i - 1] == '\r' && head_[i - 2] == '\n') end = i + 1;
          if (end != std::string::npos) break;
        }
        if (end == std::string::npos) {
          scanned_ = head_.size() >= 2 ? head_.size() - 2 : 0;
          input.remove_prefix(taken);
          if (head_.size() > limits_.head_bytes) return Status::too_large;
          return Status::more;
        }
        // What follows the empty line goes back to the input.
        input.remove_prefix(end - before);
        head_.resize(end);
        const Status status = parse_head();
        // Here `more` means that the head was accepted and phase_ already names what follows.
        if (status != Status::more) return status;
        std::string().swap(head_);
        break;
      }
      case Phase::body: {
        const std::size_t n = std::min(remaining_, input.size());
        keep_body(input.substr(0, n));
        input.remove_prefix(n);
        remaining_ -= n;
        if (remaining_ > 0) return Status::more;
        phase_ = Phase::complete;
        break;
      }
      case Phase::chunk_size: {
        bool whole = false;
        if (take_line(input, line_, chunk_line_bytes, whole) != Status::more) return Status::too_large;
        if (!whole) return Status::more;
        // Anything after a semicolon is ignored: "1a;x=y" gives "1a", a chunk of 26 bytes.
        std::string_view size = trim(std::string_view(line_).substr(0, line_.find(';')));
        std::uint64_t n = 0;
        const auto parsed = std::from_chars(size.data(), size.data() + size.size(), n, 16);
        // Fifteen hex digits are at most 60 bits, so n cannot overflow. Parsing has to reach the
        // end, so "0x10", which stops at the x, is refused.
        if (size.empty() || size.size() > 15 || parsed.ptr != size.data() + size.size()) return Status::bad_request;
        line_.clear();
        remaining_ = static_cast<std::size_t>(n);
        // The zero chunk has no data and no line end of its own: in "0\r\n\r\n" the second line is
        // already the empty one that ends the trailers.
        phase_ = n == 0 ? Phase::trailers : Phase::chunk_data;
        break;
      }
      case Phase::chunk_data: {
        const std::size_t n = std::min(remaining_, input.size());
        keep_body(input.substr(0, n));
        input.remove_prefix(n);
        remaining_ -= n;
        if (remaining_ > 0) return Status::more;
        phase_ = Phase::chunk_end;
        break;
      }
      case Phase::chunk_end: {
        bool whole = false;
        // Only a bare line end may follow the data. It leaves line_ empty, as chunk_size needs it.
        if (take_line(input, line_, 2, whole) != Status::more || (whole && !line_.empty())) return Status::bad_request;
        if (!whole) return Status::more;
        phase_ = Phase::chunk_size;
        break;
      }
      case Phase::trailers: {
        bool whole = false;
        if (take_line(input, line_, limits_.head_bytes, whole) != Status::more) return Status::too_large;
        if (!whole) return Status::more;
        if (line_.empty()) {
          phase_ = Phase::complete;
          break;
        }
        // Trailers are counted and discarded. take_line bounds a single line, this sum bounds many
        // short ones.
        trailer_bytes_ += line_.size();
        line_.clear();
        if (trailer_bytes_ > limits_.head_bytes) return Status::too_large;
        break;
      }
      case Phase::complete:
        return Status::complete;
    }
  }
}

// Fills request_ from head_ and sets the next phase. On a refusal phase_ is still head and
// request_ may be partly filled.
HttpReader::Status HttpReader::parse_head() {
  HttpRequest& r = request_;
  std::size_t pos = 0;
  const std::string_view head = head_;
  const std::string_view request_line = next_line(head, pos);

  const std::size_t first = request_line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : request_line.find(' ', first + 1);
  if (second == std::string_view::npos) return Status::bad_request;
  const std::string_view method = request_line.substr(0, first);
  const std::string_view target = request_line.substr(first + 1, second - first - 1);
  // Takes everything after the second blank, so "GET /a b HTTP/1.1" gives "b HTTP/1.1" and fails
  // the length check below.
  const std::string_view version = request_line.substr(second + 1);
  if (!is_token(method) || target.empty()) return Status::bad_request;
  // The target is taken as sent, any byte but controls and blanks.
  for (char c : target) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return Status::bad_request;
  }
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' || version[5] < '0' ||
      version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return Status::bad_request;
  }
  if (version[5] != '1' || (version[7] != '0' && version[7] != '1')) return Status::bad_version;
  r.method = method;
  r.target = target;
  r.minor_version = version[7] - '0';
  r.head_only = method == "HEAD";
  // Version 1.1 stays open unless a Connection header says close; 1.0 closes unless one says
  // keep-alive.
  r.keep_alive = r.minor_version == 1;

  std::size_t count = 0;
  bool has_length = false;
  std::uint64_t length = 0;
  bool chunked = false;
  bool has_encoding = false;
  bool expect_continue = false;
  for (;;) {
    const std::string_view line = next_line(head, pos);
    if (line.empty()) break;
    if (++count > limits_.header_count) return Status::too_large;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Status::bad_request;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    // No blank before the colon, no continuation lines.
    if (!is_token(name)) return Status::bad_request;
    for (char c : value) {
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return Status::bad_request;
    }
    if (same_word(name, "Content-Length")) {
      bool ok = true;
      for_each_element(value, [&](std::string_view v) {
        std::uint64_t n = 0;
        const auto parsed = std::from_chars(v.data(), v.data() + v.size(), n);
        // Eighteen digits fit in 64 bits. Repeated lengths must agree, within one header or across
        // several: "5, 5" is taken, "5, 6" is refused.
        if (v.empty() || v.size() > 18 || parsed.ptr != v.data() + v.size() || (has_length && n != length)) ok = false;
        has_length = true;
        length = n;
      });
      if (!ok) return Status::bad_request;
    } else if (same_word(name, "Transfer-Encoding")) {
      has_encoding = true;
      for_each_element(value, [&](std::string_view v) { chunked = same_word(v, "chunked"); });
      // Chunked, and nothing but chunked, is the one coding taken.
      if (!chunked || !same_word(value, "chunked")) return Status::bad_request;
    } else if (same_word(name, "Connection")) {
      for_each_element(value, [&](std::string_view v) {
        if (same_word(v, "close")) r.keep_alive = false;
        if (same_word(v, "keep-alive") && r.minor_version == 0) r.keep_alive = true;
      });
    } else if (same_word(name, "Expect")) {
      expect_continue = same_word(value, "100-continue");
    }
  }
  // A length and chunks would each set their own end for the body, so neither is chosen.
  if (has_length && has_encoding) return Status::bad_request;
  if (chunked) {
    phase_ = Phase::chunk_size;
  } else if (has_length && length > 0) {
    remaining_ = static_cast<std::size_t>(length);
    if (length > limits_.body_bytes) {
      // remaining_ still holds the full length, so the body is read past and the next request
      // starts at the right byte.
      r.body_dropped = true;
    } else {
      r.body.reserve(remaining_);  // address space only, until the bytes arrive
    }
    phase_ = Phase::body;
  } else {
    // Neither a length nor chunks: no body.
    phase_ = Phase::complete;
  }
  // Has to follow the choice of phase_, because a request with no body to come has nothing to wait
  // for.
  r.expects_continue = expect_continue && r.minor_version == 1 && phase_ != Phase::complete;
  return Status::more;
}

}  // namespace zk
