#include "remote/remote_records.h"

#include "lib/json.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zk {
namespace {

// What a value must be: a record field's type, a whole record, or anything (kept or skipped).
enum class Type { text, optional_text, boolean, int64, commands, any, record, skip };

struct Shape;

struct Field {
  const char* name;
  Type type;
};

struct Shape {
  const char* name;
  std::span<const Field> fields;
};

constexpr Field pair_fields[] = {
    {"device_id", Type::text}, {"device_token", Type::text}, {"code", Type::text}, {"expires", Type::text}};
constexpr Field code_fields[] = {{"code", Type::text}, {"expires", Type::text}};
constexpr Field push_fields[] = {{"commands", Type::commands}, {"paired", Type::boolean}};
constexpr Field command_fields[] = {
    {"id", Type::int64}, {"tile_id", Type::optional_text}, {"kind", Type::text}, {"payload", Type::any}};

constexpr Shape pair_shape{"PairResult", pair_fields};
constexpr Shape code_shape{"CodeResult", code_fields};
constexpr Shape push_shape{"PushResult", push_fields};
constexpr Shape command_shape{"Command", command_fields};

// A complaint and how many bytes of the text had been read when it was made.
struct Failure {
  std::string message;
  std::size_t index;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string describe(const Json& n) {
  if (n.is_number_unsigned()) return "integer `" + std::to_string(n.get<std::uint64_t>()) + "`";
  if (n.is_number_integer()) return "integer `" + std::to_string(n.get<std::int64_t>()) + "`";
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, n.get<double>());
  std::string text(buffer, end);
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return "floating point `" + text + "`";
}

std::string expected(Type type, const Shape* shape) {
  switch (type) {
    case Type::text:
    case Type::optional_text: return "a string";
    case Type::boolean: return "a boolean";
    case Type::int64: return "i64";
    case Type::commands: return "a sequence";
    default: return std::string("struct ") + shape->name;
  }
}

// Walks the text for nlohmann's parser, counting the bytes it has taken and noting when it
// looked past the last one, so that every event can be placed in the text.
struct CountedBytes {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at;
  std::size_t* taken;
  bool* past_end;

  const char& operator*() const { return *at; }
  CountedBytes& operator++() {
    ++at;
    ++*taken;
    return *this;
  }
  bool operator==(const CountedBytes& other) const {
    if (at == other.at) *past_end = true;
    return at == other.at;
  }
};

// Takes the parser's events and checks them against the record, building it as it goes.
// Complaints are thrown as `Failure`, placed where a reader that stops at the first fault
// stands: after a scalar, after the opening bracket of a container, after the closing one
// for a record's missing fields or wrong length.
class RecordReader {
 public:
  RecordReader(std::string_view text, const Shape& shape) : text_(text), shape_(shape) {}

  Json read() {
    // nlohmann skips a byte order mark; here it is not JSON.
    if (!text_.empty() && text_[0] == '\xEF') throw Failure{"expected value", 1};
    CountedBytes first{text_.data(), &taken_, &past_end_};
    CountedBytes last{text_.data() + text_.size(), &taken_, &past_end_};
    Json::sax_parse(first, last, this, Json::input_format_t::json, false);
    if (skip(end_) < text_.size()) throw Failure{"trailing characters", skip(end_) + 1};
    return std::move(result_);
  }

  bool null() { return scalar(nullptr, "null", taken_); }
  bool boolean(bool b) { return scalar(b, b ? "boolean `true`" : "boolean `false`", taken_); }
  bool number_integer(std::int64_t n) { return number(n); }
  bool number_unsigned(std::uint64_t n) { return number(n); }
  bool number_float(double n, const std::string&) { return number(n); }
  bool string(std::string& s) {
    const std::string found = "string " + Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
    return scalar(std::move(s), found, taken_);
  }
  bool binary(Json::binary_t&) { return true; }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(std::string& k) {
    Frame& f = frames_.back();
    end_ = key_end_ = taken_;
    last_ = Last::key;
    f.field.reset();
    if (f.type == Type::any) f.key = k;
    if (f.type != Type::record) return true;
    for (std::size_t i = 0; i < f.shape->fields.size(); ++i) {
      if (k == f.shape->fields[i].name) f.field = i;
    }
    if (f.field && f.values[*f.field]) duplicate_ = "duplicate field `" + k + "`";
    return true;
  }

  bool parse_error(std::size_t index, const std::string&, const Json::exception& e) { throw syntax(index, e); }

 private:
  enum class Last { open, key, value };

  struct Frame {
    bool array;
    Type type;
    const Shape* shape;
    Json value;                               // a list or a kept value
    std::vector<std::optional<Json>> values;  // a record's fields
    std::size_t count = 0;                    // elements of a record read as an array
    std::optional<std::size_t> field;         // the field the last key named
    std::string key;                          // the last key of a kept object
  };

  std::size_t skip(std::size_t i) const {
    while (i < text_.size() && is_space(text_[i])) ++i;
    return i;
  }

  // What the next value must be. A field named twice fails here, as its value begins: the
  // parser reports a key before it reads the ":" after it, whose absence counts first.
  std::pair<Type, const Shape*> want() const {
    if (duplicate_) throw Failure{*duplicate_, key_end_};
    if (frames_.empty()) return {Type::record, &shape_};
    const Frame& f = frames_.back();
    if (f.type == Type::commands) return {Type::record, &command_shape};
    if (f.type != Type::record) return {f.type, nullptr};
    const std::optional<std::size_t> i = f.array ? (f.count < f.values.size() ? std::optional(f.count) : std::nullopt) : f.field;
    return {i ? f.shape->fields[*i].type : Type::skip, nullptr};
  }

  bool scalar(Json value, const std::string& found, std::size_t end) {
    const auto [type, shape] = want();
    const bool fits = type == Type::any || type == Type::skip || (type == Type::text && value.is_string()) ||
                      (type == Type::optional_text && (value.is_string() || value.is_null())) ||
                      (type == Type::boolean && value.is_boolean()) || (type == Type::int64 && value.is_number_integer());
    if (!fits) throw Failure{"invalid type: " + found + ", expected " + expected(type, shape), end};
    end_ = end;
    deliver(std::move(value));
    return true;
  }

  bool number(Json n) {
    const Type type = want().first;
    // The lexer has looked one byte past the number unless the text ends with it.
    const std::size_t end = past_end_ ? taken_ : taken_ - 1;
    // It stops a number at a digit only after a leading zero.
    if (end < text_.size() && is_digit(text_[end])) throw Failure{"invalid number", end + 1};
    if (n.is_number_unsigned() && n.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) &&
        type == Type::int64) {
      throw Failure{"invalid value: " + describe(n) + ", expected i64", end};
    }
    return scalar(n, describe(n), end);
  }

  bool open(bool array) {
    const auto [type, shape] = want();
    const bool fits = type == Type::record || type == Type::any || type == Type::skip || (type == Type::commands && array);
    if (!fits) {
      throw Failure{std::string("invalid type: ") + (array ? "sequence" : "map") + ", expected " + expected(type, shape), taken_};
    }
    if (frames_.size() >= json_max_depth) throw Failure{"recursion limit exceeded", taken_};
    Frame f{array, type, shape, nullptr, {}, 0, std::nullopt, {}};
    if (type == Type::record) f.values.resize(shape->fields.size());
    if (type == Type::commands || (type == Type::any && array)) f.value = Json::array();
    if (type == Type::any && !array) f.value = Json::object();
    frames_.push_back(std::move(f));
    end_ = taken_;
    last_ = Last::open;
    return true;
  }

  bool close() {
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    end_ = taken_;
    if (f.type == Type::record) {
      const std::span<const Field> fields = f.shape->fields;
      if (f.array && f.count != fields.size()) {
        throw Failure{"invalid length " + std::to_string(f.count) + ", expected struct " + f.shape->name + " with " +
                          std::to_string(fields.size()) + " elements",
                      taken_};
      }
      f.value = Json::object();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!f.values[i] && fields[i].type != Type::optional_text) {
          throw Failure{std::string("missing field `") + fields[i].name + "`", taken_};
        }
        f.value[fields[i].name] = f.values[i] ? std::move(*f.values[i]) : nullptr;
      }
    }
    deliver(std::move(f.value));
    return true;
  }

  void deliver(Json value) {
    last_ = Last::value;
    if (frames_.empty()) {
      result_ = std::move(value);
      return;
    }
    Frame& f = frames_.back();
    if (f.type == Type::record && f.array && f.count < f.values.size()) f.values[f.count] = std::move(value);
    if (f.type == Type::record && !f.array && f.field) f.values[*f.field] = std::move(value);
    if (f.type == Type::commands || (f.type == Type::any && f.array)) f.value.push_back(std::move(value));
    if (f.type == Type::any && !f.array) f.value[f.key] = std::move(value);  // a repeated key: the last one counts
    ++f.count;
  }

  // nlohmann's parser has refused the text where it stopped (`index` bytes taken, one more
  // at the end of the text). The complaint is found again from the last event: the first
  // byte after it that does not fit, or the token that failed there.
  Failure syntax(std::size_t index, const Json::exception& e) const {
    const std::size_t n = text_.size();
    const Frame* f = frames_.empty() ? nullptr : &frames_.back();
    std::size_t i = skip(end_);
    if (f && last_ == Last::value) {  // a comma or the close is due
      if (i == n) return {f->array ? "EOF while parsing a list" : "EOF while parsing an object", n};
      if (text_[i] != ',') return {f->array ? "expected `,` or `]`" : "expected `,` or `}`", i + 1};
      i = skip(i + 1);
      if (i < n && text_[i] == (f->array ? ']' : '}')) return {"trailing comma", i + 1};
    }
    if (f && !f->array && last_ != Last::key) {  // a key is due
      if (i == n) return {"EOF while parsing an object", n};
      if (text_[i] != '"') return {"key must be a string", i + 1};
    } else if (last_ == Last::key) {  // a colon, then the value
      if (i == n) return {"EOF while parsing an object", n};
      if (text_[i] != ':') return {"expected `:`", i + 1};
      if (duplicate_) return {*duplicate_, key_end_};
      i = skip(i + 1);
    } else if (f && last_ == Last::open && i == n) {
      return {"EOF while parsing a list", n};
    }
    // The token at `i` is the one the lexer refused.
    if (i == n) return {"EOF while parsing a value", n};
    const char c = text_[i];
    if (c == '"') return string_fault(index, e.what());
    if (c == 't' || c == 'f' || c == 'n') return index > n ? Failure{"EOF while parsing a value", n} : Failure{"expected ident", index};
    if (c != '-' && !is_digit(c)) return {"expected value", i + 1};
    if (e.id == 406) return {"number out of range", index};
    return index > n ? Failure{"EOF while parsing a value", n} : Failure{"invalid number", index};
  }

  // A string token that the lexer refused with `what`, having taken `index` bytes.
  Failure string_fault(std::size_t index, const std::string& what) const {
    const std::size_t n = text_.size();
    if (has(what, "must be followed by U+DC00")) {
      // With no \u after the high half the lexer has read one byte, or a backslash and one
      // more, beyond it; the complaint stands right after the high half. With a \u that is
      // no low half, it stands after that one.
      const bool read_low = index <= n && text_.compare(index - 6, 2, "\\u") == 0;
      return {"lone leading surrogate in hex escape", read_low ? index : text_[index - 2] == '\\' ? index - 2 : index - 1};
    }
    if (index > n) return {"EOF while parsing a string", n};
    if (has(what, "control character")) return {"control character (\\u0000-\\u001F) found while parsing a string", index};
    if (has(what, "must follow U+D800")) return {"lone trailing surrogate in hex escape", index};
    // A bad byte after a backslash or among the four hex digits. (Replies are checked as
    // UTF-8 before they are read, so the lexer's own UTF-8 complaint does not arise.)
    return {"invalid escape", index};
  }

  std::string_view text_;
  const Shape& shape_;
  std::size_t taken_ = 0;
  bool past_end_ = false;
  std::vector<Frame> frames_;
  Last last_ = Last::open;
  std::size_t end_ = 0;      // just after the token of the last event
  std::size_t key_end_ = 0;  // just after the last key
  std::optional<std::string> duplicate_;
  Json result_;
};

std::string position_text(std::string_view text, std::size_t index) {
  const std::string_view read = text.substr(0, index);
  const std::size_t last = read.rfind('\n');
  return " at line " + std::to_string(1 + std::count(read.begin(), read.end(), '\n')) + " column " +
         std::to_string(last == std::string_view::npos ? index : index - last - 1);
}

Result<Json> read_record(std::string_view text, const Shape& shape) {
  try {
    return RecordReader(text, shape).read();
  } catch (const Failure& f) {
    return fail(f.message + position_text(text, std::min(f.index, text.size())));
  }
}

}  // namespace

Result<Json> read_pair_result(std::string_view text) { return read_record(text, pair_shape); }
Result<Json> read_code_result(std::string_view text) { return read_record(text, code_shape); }
Result<Json> read_push_result(std::string_view text) { return read_record(text, push_shape); }

}  // namespace zk
