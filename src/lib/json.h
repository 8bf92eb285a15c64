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

// Parses exactly one JSON value (white space around it allowed); nullopt otherwise.
std::optional<Json> parse_json(std::string_view text);

// Writes `bytes` to `path` through a sibling temporary (extension "json" becomes
// "json.tmp"), flushed to disk and then renamed over the file. False on any failure.
bool write_file_atomic(const std::string& path, std::string_view bytes);

}  // namespace zk
