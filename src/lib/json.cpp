#include "lib/json.h"

namespace zk {

std::string to_compact(const Json& value) {
  // Invalid UTF-8 inside strings is replaced by U+FFFD rather than thrown on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_file_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

std::optional<Json> parse_json(std::string_view text) {
  // Checked before parsing, so that no deep value is ever built.
  if (nests_deeper_than(text, json_max_depth)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace zk
