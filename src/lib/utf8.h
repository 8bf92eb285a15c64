// UTF-8 validation and lossy decoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zk {

// Replaces every maximal ill-formed subpart with one U+FFFD, as the WHATWG decoder does.
std::string to_valid_utf8(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Length of the longest prefix of `bytes` that does not end inside a sequence that is
// still well-formed so far; the rest may be completed by the bytes that follow.
std::size_t complete_utf8_prefix(std::string_view bytes);

// Number of Unicode scalar values in well-formed UTF-8 text.
std::size_t utf8_length(std::string_view text);

// The first `count` scalar values of well-formed UTF-8 text.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// Appends the UTF-8 form of the scalar value `c`.
void append_utf8(std::string& out, char32_t c);

// The scalar value that starts at `i` in well-formed UTF-8 text; `i` moves past it.
char32_t next_scalar(std::string_view text, std::size_t& i);

// Byte length of the Unicode white-space character (tabs and line breaks included) that
// starts at `i`, or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t i);

}  // namespace zk
