/*
 * Pins down the exact text JSON values are written as, what parse_json accepts, and how the UTF-8
 * helpers treat broken or unfinished bytes. Written text is compared byte for byte, so a change in
 * key order, indentation or escaping fails here.
 */
#include "lib/json.h"
#include "lib/utf8.h"

#include <gtest/gtest.h>

using namespace zk;

TEST(Json, FileTextIsSortedIndentedAndEscaped) {
  Json v = Json::parse(R"({"b":1,"a":{"d":[],"c":{}}})");
  EXPECT_EQ(to_file_text(v), "{\n  \"a\": {\n    \"c\": {},\n    \"d\": []\n  },\n  \"b\": 1\n}");
  Json s = {{"t", std::string("q\"b\\\b\t\n\f\r\x01\x1f é ✳")}};
  EXPECT_EQ(to_compact(s), "{\"t\":\"q\\\"b\\\\\\b\\t\\n\\f\\r\\u0001\\u001f é ✳\"}");
  EXPECT_EQ(to_compact(Json{{"x", 0.1}, {"y", 1e300}, {"z", -3}}), R"({"x":0.1,"y":1e+300,"z":-3})");
}

TEST(Json, InvalidUtf8IsReplacedBeforeWriting) {
  // The literal is split because b is a hexadecimal digit and would be read as part of the escape.
  Json v = std::string("a\xFF" "b");
  EXPECT_EQ(to_compact(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(Json, ParseTakesExactlyOneValue) {
  EXPECT_TRUE(parse_json("  {\"a\":1}\n\n").has_value());
  EXPECT_FALSE(parse_json("{\"a\":1} x").has_value());
  EXPECT_FALSE(parse_json("").has_value());
}

TEST(Json, ParseRefusesNestingPastTheLimit) {
  auto nested = [](int depth, const std::string& inner = "") {
    std::string text;
    // Even levels open an object and odd ones an array, so depth 3 gives {"k":[{"k":1}]}.
    for (int i = 0; i < depth; ++i) text += i % 2 ? "[" : "{\"k\":";
    text += inner.empty() ? "1" : inner;
    for (int i = depth - 1; i >= 0; --i) text += i % 2 ? "]" : "}";
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    bool decodes;
  };
  // In the string case, a depth count that took the escaped quote for the end of the string would
  // see the brace after it as one level too many. The wide text opens over 100,000 arrays but at
  // most three at once, so the count has to fall again at each closing bracket.
  const Case cases[] = {
      {"at the limit", nested(json_max_depth), true},
      {"one past it", nested(json_max_depth + 1), false},
      {"a million deep", std::string(1'000'000, '[') + std::string(1'000'000, ']'), false},
      {"brackets inside strings do not count", nested(json_max_depth, "\"" + std::string(500, '[') + "\\\"{\""), true},
      {"wide but shallow", "[[" + [] { std::string s; for (int i = 0; i < 100'000; ++i) s += "[1],"; return s; }() + "[]]]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_json(c.text).has_value(), c.decodes);
  }
}

TEST(Utf8, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
  };
  const std::string R = "\xEF\xBF\xBD";
  // After ED only 80 to 9F may follow, and after F4 only 80 to 8F. The lead is therefore replaced
  // alone, and each later byte, unable to start a sequence, gets its own replacement: three for ED
  // A0 80, four for F4 90 80 80.
  const Case cases[] = {
      {"abc", "abc"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", R},                 // truncated four-byte sequence: one replacement
      {"\xF0\x9F" "A", R + "A"},
      {"\xC0\xAF", R + R},                  // overlong lead is never valid
      {"\xED\xA0\x80", R + R + R},          // surrogate
      {"\xE2\x82", R},
      {"\x80\x80", R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},  // above U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(to_valid_utf8(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(Utf8, CompletePrefixHoldsBackAnUnfinishedSequence) {
  EXPECT_EQ(complete_utf8_prefix("ab\xF0\x9F"), 2u);
  EXPECT_EQ(complete_utf8_prefix("ab\xF0\x9F\x98\x80"), 6u);
  // FF can never become valid, so waiting for more bytes is pointless and it counts as part of the
  // prefix.
  EXPECT_EQ(complete_utf8_prefix("ab\xFF"), 3u);
  EXPECT_EQ(complete_utf8_prefix("\xE2"), 0u);
  // The middle character takes three bytes but counts as one, here and in the prefix of 2 below.
  EXPECT_EQ(utf8_length("a✳b"), 3u);
  EXPECT_EQ(utf8_prefix("a✳b", 2), "a✳");
}
