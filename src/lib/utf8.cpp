/*
 * Validates, repairs, measures and builds UTF-8 one sequence at a time. sequence_at holds the
 * rules for well-formedness, and to_valid_utf8, is_valid_utf8 and complete_utf8_prefix all rest on
 * it. The counting and decoding functions skip those checks and rely on text that is already
 * well-formed, so outside bytes should go through the validating ones first.
 */
#include "lib/utf8.h"

namespace zk {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart to replace (at least 1). A truncated sequence at the end of
// the input counts as ill-formed here.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  // Only the second byte has a range that depends on the lead: E0 and F0 raise the lower bound to
  // bar overlong forms, ED lowers the upper one to bar surrogates, and F4 does so to stop at
  // U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Stray continuation bytes, C0, C1 and F5 to FF can never start a sequence, so each is one bad
    // byte.
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char l = k == 1 ? lo : 0x80;
    const unsigned char h = k == 1 ? hi : 0xBF;
    if (b < l || b > h) {
      // The offending byte is left out of the bad part, as it may start a sequence itself: E2 82
      // 41 gives bad = 2, and the 41 survives as "A".
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Fast path for ASCII runs.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.data() + i, j - i);
    i = j;
    if (i >= bytes.size()) break;
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n > 0) {
      out.append(bytes.data() + i, n);
      i += n;
    } else {
      out.append(replacement);
      // bad is at least 1, so the loop always advances.
      i += bad;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t complete_utf8_prefix(std::string_view bytes) {
  // Look back at most three bytes for a lead byte whose sequence runs past the end.
  const std::size_t size = bytes.size();
  // Three bytes are enough: a four-byte sequence with all three continuation bytes present is no
  // longer incomplete.
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto b = static_cast<unsigned char>(bytes[size - back]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte: keep looking
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, size - back, bad);
    // bad equals back only when the input ran out or the lead itself is invalid, and the range
    // test rules out the latter. For "a" E2 82 the lead is found at back = 2 with bad = 2, so the
    // result is 1.
    if (n == 0 && bad == back && b >= 0xC2 && b <= 0xF4) return size - back;
    return size;
  }
  return size;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Counts the bytes that are not continuation bytes, one per scalar value.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Cuts at the lead byte of the first character beyond count, so no sequence is split. The
      // result is a view into text and lives no longer than its bytes.
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

// The caller must pass a scalar value, as surrogates and values above U+10FFFF are not checked
// for. U+20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Needs i below text.size() and on a lead byte. The lead gives the length and top bits, then each
// continuation byte adds six: E2 82 AC goes 0x2, 0x82, 0x20AC.
char32_t next_scalar(std::string_view text, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  const std::size_t n = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
  char32_t c = n == 1 ? b0 : n == 2 ? (b0 & 0x1Fu) : n == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (std::size_t k = 1; k < n && i + k < text.size(); ++k) {
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
  }
  i += n;
  return c;
}

std::size_t white_space_at(std::string_view text, std::size_t i) {
  static constexpr std::string_view multi[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88",
      "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F",
      "\xE3\x80\x80"};
  const char c = text[i];
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (static_cast<unsigned char>(c) < 0x80) return 0;
  for (std::string_view w : multi) {
    // substr shortens itself near the end of the text, so a cut-off sequence simply fails to
    // match.
    if (text.substr(i, w.size()) == w) return w.size();
  }
  return 0;
}

}  // namespace zk
