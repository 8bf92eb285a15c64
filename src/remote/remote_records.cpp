#include "remote/remote_records.h"

#include "remote/json_cursor.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zk {
namespace {

using remote::JsonCursor;
using remote::Number;

enum class Type { text, optional_text, boolean, int64, commands, any };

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

Json read_struct(JsonCursor& c, const Shape& shape, int depth);

Json read_field(JsonCursor& c, Type type, int depth) {
  const int ch = c.peek();
  switch (type) {
    case Type::text:
      if (ch == '"') return c.read_string();
      c.fail_type("a string");
    case Type::optional_text:
      if (ch == '"') return c.read_string();
      if (ch == 'n') {
        c.read_literal("null");
        return nullptr;
      }
      c.fail_type("a string");
    case Type::boolean:
      if (ch == 't') {
        c.read_literal("true");
        return true;
      }
      if (ch == 'f') {
        c.read_literal("false");
        return false;
      }
      c.fail_type("a boolean");
    case Type::int64: {
      if (ch != '-' && (ch < '0' || ch > '9')) c.fail_type("i64");
      const Number n = c.read_number();
      switch (n.kind) {
        case Number::Kind::negative_integer: return n.i;
        case Number::Kind::unsigned_integer:
          if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            c.fail_after("invalid value: " + JsonCursor::describe(n) + ", expected i64");
          }
          return static_cast<std::int64_t>(n.u);
        case Number::Kind::floating: c.fail_after("invalid type: " + JsonCursor::describe(n) + ", expected i64");
      }
      return nullptr;
    }
    case Type::commands: {
      if (ch != '[') c.fail_type("a sequence");
      if (depth >= JsonCursor::max_depth) c.fail_here("recursion limit exceeded");
      c.bump();
      Json list = Json::array();
      for (bool first = true; c.next_element(first); first = false) list.push_back(read_struct(c, command_shape, depth + 1));
      return list;
    }
    case Type::any: {
      Json value;
      c.read_value(&value, depth);
      return value;
    }
  }
  return nullptr;
}

std::string invalid_length(const Shape& shape, std::size_t found) {
  return "invalid length " + std::to_string(found) + ", expected struct " + shape.name + " with " +
         std::to_string(shape.fields.size()) + " elements";
}

Json read_struct(JsonCursor& c, const Shape& shape, int depth) {
  const int ch = c.peek();
  if (ch != '{' && ch != '[') c.fail_type((std::string("struct ") + shape.name).c_str());
  if (depth >= JsonCursor::max_depth) c.fail_here("recursion limit exceeded");
  c.bump();
  std::vector<std::optional<Json>> values(shape.fields.size());
  if (ch == '[') {
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (!c.next_element(i == 0)) c.fail_after(invalid_length(shape, i));
      values[i] = read_field(c, shape.fields[i].type, depth + 1);
    }
    if (c.next_element(false)) {
      std::size_t count = values.size();
      do {
        c.read_value(nullptr, depth + 1);
        ++count;
      } while (c.next_element(false));
      c.fail_after(invalid_length(shape, count));
    }
  } else {
    std::string key;
    for (bool first = true; c.next_key(first, key); first = false) {
      std::size_t i = 0;
      while (i < shape.fields.size() && key != shape.fields[i].name) ++i;
      if (i == shape.fields.size()) {
        c.read_value(nullptr, depth + 1);
        continue;
      }
      if (values[i]) c.fail_at_key("duplicate field `" + key + "`");
      values[i] = read_field(c, shape.fields[i].type, depth + 1);
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i]) continue;
      if (shape.fields[i].type != Type::optional_text) c.fail_after(std::string("missing field `") + shape.fields[i].name + "`");
      values[i] = nullptr;
    }
  }
  Json record = Json::object();
  for (std::size_t i = 0; i < values.size(); ++i) record[shape.fields[i].name] = std::move(*values[i]);
  return record;
}

Reply read_record(std::string_view text, const Shape& shape) {
  JsonCursor c(text);
  try {
    Json record = read_struct(c, shape, 0);
    c.expect_end();
    return Reply::of(std::move(record));
  } catch (const remote::ReadError& e) {
    return Reply::fail(e.message + remote::position_text(text, e.index));
  }
}

}  // namespace

Reply read_pair_result(std::string_view text) { return read_record(text, pair_shape); }
Reply read_code_result(std::string_view text) { return read_record(text, code_shape); }
Reply read_push_result(std::string_view text) { return read_record(text, push_shape); }

}  // namespace zk
