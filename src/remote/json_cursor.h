// A strict JSON reader that knows where it stands, so that every complaint about a
// remote reply can say " at line L column C". Complaints are thrown as `ReadError` and
// stay inside the remote module; `remote_records` turns them into texts.
#pragma once

#include "lib/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zk::remote {

struct ReadError {
  std::string message;
  std::size_t index;  // bytes read up to and including the offending one
};

// " at line L column C" for a stop after `index` bytes of `text` (columns count bytes).
std::string position_text(std::string_view text, std::size_t index);

struct Number {
  enum class Kind { unsigned_integer, negative_integer, floating } kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
};

class JsonCursor {
 public:
  static constexpr int max_depth = json_max_depth;

  explicit JsonCursor(std::string_view text) : text_(text) {}

  // The next byte after white space, not consumed; -1 at the end of the text.
  int peek();
  void bump() { ++pos_; }

  [[noreturn]] void fail_here(std::string message) const;   // at the peeked byte
  [[noreturn]] void fail_after(std::string message) const;  // after what was read

  // Each expects the peeked byte to start its kind of value.
  std::string read_string();
  Number read_number();
  void read_literal(std::string_view word);  // null, true, false

  // Reads any value into `out`; a null `out` only checks and skips it.
  void read_value(Json* out, int depth);

  // Walks an array whose "[" was consumed: true when an element follows (cursor on it).
  bool next_element(bool first);
  // Walks an object whose "{" was consumed: true with `key` set and ":" consumed.
  bool next_key(bool first, std::string& key);
  // Fails at the end of the key that `next_key` read last.
  [[noreturn]] void fail_at_key(std::string message) const;

  // Fails with "invalid type: <what is here>, expected <expected>", reading a scalar
  // through so that the position lies after it.
  [[noreturn]] void fail_type(const char* expected);

  // Fails with "trailing characters" unless only white space is left.
  void expect_end();

  static std::string describe(const Number& n);

 private:
  std::uint32_t read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t key_end_ = 0;
};

}  // namespace zk::remote
