/*
 * Reads JSON text through one position that moves forward, and either builds a Json value or just
 * checks the text and skips it. Arrays and objects are walked with next_element and next_key,
 * where each true result must be followed by reading one value; read_value does this itself for
 * nested content. Failures throw a ReadError with a message and a byte index, the kind of index
 * position_text turns into line and column. The index lies one past the offending byte, at the
 * current position, or after the last key, depending on the fail method chosen.
 */
#include "remote/json_cursor.h"

#include "lib/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace zk::remote {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a decimal token whose conversion was out of range is too large (rather than
// too close to zero): the power of ten of its first significant digit is positive.
bool overflows(std::string_view token) {
  std::size_t i = token[0] == '-' ? 1 : 0;
  // `1e400` gives 1 + 400 = 401, too large; `0.001e-400` gives -2 - 400 = -402, too close to zero.
  long magnitude = 0;
  bool significant = false;
  for (; i < token.size() && is_digit(token[i]); ++i) {
    if (token[i] != '0') significant = true;
    if (significant) ++magnitude;
  }
  if (i < token.size() && token[i] == '.') {
    for (++i; i < token.size() && is_digit(token[i]); ++i) {
      // With a significant digit before the point, the fraction no longer moves the leading power
      // of ten.
      if (significant) continue;
      if (token[i] != '0') {
        significant = true;
        break;
      }
      --magnitude;
    }
    while (i < token.size() && is_digit(token[i])) ++i;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    long exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over first.
    std::from_chars(token.data() + i + (token[i + 1] == '+' ? 2 : 1), token.data() + token.size(), exponent);
    magnitude += exponent;
  }
  return magnitude > 0;
}

}  // namespace

std::string position_text(std::string_view text, std::size_t index) {
  index = std::min(index, text.size());
  const std::string_view read = text.substr(0, index);
  const auto line = 1 + std::count(read.begin(), read.end(), '\n');
  const std::size_t last = read.rfind('\n');
  const std::size_t column = last == std::string_view::npos ? index : index - last - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Consumes whitespace but leaves the byte it returns unread. Bytes come back as 0 to 255, so -1
// can stand for the end of the text alone.
int JsonCursor::peek() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

void JsonCursor::fail_here(std::string message) const {
  // Counting the offending byte itself makes the first byte of a line column 1; at the end of the
  // text the index stays within it.
  throw ReadError{std::move(message), std::min(pos_ + 1, text_.size())};
}

void JsonCursor::fail_after(std::string message) const { throw ReadError{std::move(message), pos_}; }

void JsonCursor::fail_at_key(std::string message) const { throw ReadError{std::move(message), key_end_}; }

// Takes exactly four digits, the highest first: `00e9` runs through 0, 0, 14 and ends at 14 * 16 +
// 9 = 233.
std::uint32_t JsonCursor::read_hex4() {
  std::uint32_t code = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) fail_after("EOF while parsing a string");
    const int h = hex_value(text_[pos_]);
    if (h < 0) fail_here("invalid escape");
    code = code * 16 + static_cast<std::uint32_t>(h);
    ++pos_;
  }
  return code;
}

// The position must be on the opening quote, which is skipped unchecked. Returns the text with its
// escapes resolved and leaves the position after the closing quote.
std::string JsonCursor::read_string() {
  ++pos_;  // the opening quote
  std::string out;
  for (;;) {
    if (pos_ >= text_.size()) fail_after("EOF while parsing a string");
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return out;
    }
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    if (c != '\\') {
      out += c;
      ++pos_;
      continue;
    }
    ++pos_;
    if (pos_ >= text_.size()) fail_after("EOF while parsing a string");
    const char e = text_[pos_];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        ++pos_;
        std::uint32_t code = read_hex4();
        // A low surrogate is valid just as the second half of a pair, and the branch below
        // consumes that half together with the first.
        if (code >= 0xDC00 && code <= 0xDFFF) fail_after("lone trailing surrogate in hex escape");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
            fail_after("lone leading surrogate in hex escape");
          }
          pos_ += 2;
          const std::uint32_t low = read_hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail_after("lone leading surrogate in hex escape");
          // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, static_cast<char32_t>(code));
        continue;  // read_hex4 has moved past the digits
      }
      default: fail_here("invalid escape");
    }
    ++pos_;
  }
}

// Checks the grammar first, then converts the collected token. Integers that fit 64 bits keep
// their exact value; a fraction, an exponent or a larger integer makes it a double.
Number JsonCursor::read_number() {
  const std::size_t start = pos_;
  auto at = [&]() -> int { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; };
  auto need_digit = [&]() {
    if (at() < 0) fail_after("EOF while parsing a value");
    if (!is_digit(at())) fail_here("invalid number");
  };
  const bool negative = at() == '-';
  if (negative) ++pos_;
  need_digit();
  if (at() == '0') {
    // A leading zero stands alone: `0` and `0.5` pass, `01` fails.
    ++pos_;
    if (is_digit(at())) fail_here("invalid number");
  } else {
    while (is_digit(at())) ++pos_;
  }
  bool floating = false;
  if (at() == '.') {
    ++pos_;
    need_digit();
    while (is_digit(at())) ++pos_;
    floating = true;
  }
  if (at() == 'e' || at() == 'E') {
    ++pos_;
    if (at() == '+' || at() == '-') ++pos_;
    need_digit();
    while (is_digit(at())) ++pos_;
    floating = true;
  }
  const std::string_view token = text_.substr(start, pos_ - start);
  Number n;
  if (!floating) {
    std::uint64_t magnitude = 0;
    const char* first = token.data() + (negative ? 1 : 0);
    const auto [end, ec] = std::from_chars(first, token.data() + token.size(), magnitude);
    // 18446744073709551616 is one too large for 64 bits, fails here and is read as a double below.
    if (ec == std::errc()) {
      if (!negative) {
        n.kind = Number::Kind::unsigned_integer;
        n.u = magnitude;
        return n;
      }
      // The negative range reaches one further than the positive one, so -9223372036854775808
      // still counts as an integer.
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.kind = Number::Kind::negative_integer;
        // Negating while unsigned avoids signed overflow at that lowest value; for 5, the wrapped
        // result converts to -5.
        n.i = static_cast<std::int64_t>(0 - magnitude);
        return n;
      }
    }
  }
  n.kind = Number::Kind::floating;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n.f);
  // This error covers both ends of the range: `1e400` is refused, while `1e-400` becomes a zero
  // that keeps its sign.
  if (ec == std::errc::result_out_of_range) {
    if (overflows(token)) fail_after("number out of range");
    n.f = negative ? -0.0 : 0.0;
  }
  return n;
}

// Checks the word's own bytes and nothing after them: in `[nullx]` the error comes at the `x`,
// from next_element.
void JsonCursor::read_literal(std::string_view word) {
  for (const char w : word) {
    if (pos_ >= text_.size()) fail_after("EOF while parsing a value");
    if (text_[pos_] != w) fail_here("expected ident");
    ++pos_;
  }
}

// Expects the opening bracket to be consumed already, and `first` to be true for the first call
// alone, since later calls demand a comma. True leaves the position before an element, false after
// the closing bracket.
bool JsonCursor::next_element(bool first) {
  int c = peek();
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (c < 0) fail_after("EOF while parsing a list");
  if (!first) {
    if (c != ',') fail_here("expected `,` or `]`");
    ++pos_;
    // `[1,]` fails here; text that ends after the comma is left to the read of the element.
    if (peek() == ']') fail_here("trailing comma");
  }
  return true;
}

// Works as next_element does, but also consumes the key and its colon, so that true leaves the
// position before the value. `key` is overwritten each time, and repeated keys are not detected
// here.
bool JsonCursor::next_key(bool first, std::string& key) {
  int c = peek();
  if (c == '}') {
    ++pos_;
    return false;
  }
  if (c < 0) fail_after("EOF while parsing an object");
  if (!first) {
    if (c != ',') fail_here("expected `,` or `}`");
    ++pos_;
    c = peek();
    if (c == '}') fail_here("trailing comma");
    if (c < 0) fail_after("EOF while parsing an object");
  }
  if (c != '"') fail_here("key must be a string");
  key = read_string();
  // Taken before the colon, so fail_at_key points at the end of the key itself. Keys inside a
  // nested value overwrite it.
  key_end_ = pos_;
  c = peek();
  if (c < 0) fail_after("EOF while parsing an object");
  if (c != ':') fail_here("expected `:`");
  ++pos_;
  return true;
}

// With a null `out` the text goes through the same checks, but nothing is stored.
void JsonCursor::read_value(Json* out, int depth) {
  const int c = peek();
  switch (c) {
    case -1: fail_after("EOF while parsing a value");
    case 'n':
      read_literal("null");
      if (out) *out = nullptr;
      return;
    case 't':
      read_literal("true");
      if (out) *out = true;
      return;
    case 'f':
      read_literal("false");
      if (out) *out = false;
      return;
    case '"': {
      std::string s = read_string();
      if (out) *out = std::move(s);
      return;
    }
    case '[': {
      // Each nested array or object is one more recursive call, so this limit bounds the stack;
      // scalars are still read at the limit.
      if (depth >= max_depth) fail_here("recursion limit exceeded");
      ++pos_;
      if (out) *out = Json::array();
      for (bool first = true; next_element(first); first = false) {
        if (!out) {
          read_value(nullptr, depth + 1);
          continue;
        }
        Json item;
        read_value(&item, depth + 1);
        out->push_back(std::move(item));
      }
      return;
    }
    case '{': {
      if (depth >= max_depth) fail_here("recursion limit exceeded");
      ++pos_;
      if (out) *out = Json::object();
      std::string key;
      for (bool first = true; next_key(first, key); first = false) {
        if (!out) {
          read_value(nullptr, depth + 1);
          continue;
        }
        Json item;
        read_value(&item, depth + 1);
        (*out)[key] = std::move(item);  // a repeated key inside a free value: the last one counts
      }
      return;
    }
    default:
      if (c == '-' || is_digit(c)) {
        // Read before `out` is looked at, so a skipped number is still checked for its grammar and
        // range.
        const Number n = read_number();
        if (!out) return;
        switch (n.kind) {
          case Number::Kind::unsigned_integer: *out = n.u; break;
          case Number::Kind::negative_integer: *out = n.i; break;
          case Number::Kind::floating: *out = n.f; break;
        }
        return;
      }
      fail_here("expected value");
  }
}

std::string JsonCursor::describe(const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_integer: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::negative_integer: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::floating: break;
  }
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n.f);
  std::string text(buffer, end);
  // The shortest form of 2.0 is `2`, which gets `.0` to tell it from an integer; `1e+30` has an
  // `e` and stays.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

// Ends in an exception on every path. A scalar is read whole to be quoted in the message, so a
// malformed one reports its own syntax error instead; arrays and objects are reported at their
// opening bracket, unread.
void JsonCursor::fail_type(const char* expected) {
  std::string found;
  const int c = peek();
  switch (c) {
    case -1: fail_after("EOF while parsing a value");
    case 'n': read_literal("null"); found = "null"; break;
    case 't': read_literal("true"); found = "boolean `true`"; break;
    case 'f': read_literal("false"); found = "boolean `false`"; break;
    // Dumping adds the quotes and escapes; the replace handler keeps invalid UTF-8 from raising a
    // different exception here.
    case '"': found = "string " + Json(read_string()).dump(-1, ' ', false, Json::error_handler_t::replace); break;
    case '[': fail_here(std::string("invalid type: sequence, expected ") + expected);
    case '{': fail_here(std::string("invalid type: map, expected ") + expected);
    default:
      if (c == '-' || is_digit(c)) {
        found = describe(read_number());
        break;
      }
      fail_here("expected value");
  }
  fail_after("invalid type: " + found + ", expected " + expected);
}

// Meant for after the outermost value, where just whitespace may follow: `1 2` fails at the `2`.
void JsonCursor::expect_end() {
  if (peek() >= 0) fail_here("trailing characters");
}

}  // namespace zk::remote
