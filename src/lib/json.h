// The host's JSON conventions: nlohmann's default object type keeps keys in ascending
// byte order, answers are compact, files are pretty-printed with no final line feed.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace zk {

using Json = nlohmann::json;

// Compact text, as answers and HTTP bodies are sent.
std::string to_compact(const Json& value);

// Two-space indented text as files are written: keys sorted, no final line feed.
std::string to_file_text(const Json& value);

// How deep arrays and objects may nest in anything the host reads: copying, writing and
// freeing a value recurse once per level, so a deeper text counts as not decodable.
inline constexpr int json_max_depth = 128;

// Parses exactly one JSON value (white space around it allowed) nested at most
// json_max_depth deep; nullopt otherwise.
std::optional<Json> parse_json(std::string_view text);

// Whether the arrays and objects of `text` (read as JSON, strings skipped) nest deeper than `limit`.
bool nests_deeper_than(std::string_view text, int limit);

}  // namespace zk
