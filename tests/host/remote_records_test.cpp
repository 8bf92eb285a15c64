/*
 * Runs reply texts through the pair, code and push readers and compares the record, or the error
 * text with its line and column. Tables of cases feed check, which takes the success or the
 * failure branch by whether an error is given; relayed commands and deep nesting call the push
 * reader directly. Since the tables hold errors in full, a change of wording or of the point where
 * parsing stops fails a test.
 */
#include "remote/remote_records.h"

#include <gtest/gtest.h>

#include <string>

using namespace zk;

namespace {

using Reader = Result<Json> (*)(std::string_view);

// The reader is a plain function pointer, so one table can mix readers. A failing case gives {}
// for the record, which is not looked at.
struct Case {
  Reader read;
  std::string text;
  Json record;        // the answer when `error` is empty
  std::string error;  // the whole error text otherwise
};

void check(const Case& c) {
  SCOPED_TRACE(c.text.substr(0, 120));
  const Result<Json> r = c.read(c.text);
  if (c.error.empty()) {
    // A fatal assertion leaves this function alone, so the caller's loop goes on with the next
    // case, and the value is compared only once the outcome is known.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), c.record);
  } else {
    ASSERT_FALSE(r.ok()) << r.value().dump();
    EXPECT_EQ(r.error(), c.error);
  }
}

const Json code_a = {{"code", "A"}, {"expires", "x"}};

}  // namespace

TEST(RemoteRecords, ReadsRecordsFromObjectsAndArrays) {
  const Json pair = {{"device_id", "d"}, {"device_token", "t"}, {"code", "C"}, {"expires", "2026-12-19T00:10:00Z"}};
  const Case cases[] = {
      {read_pair_result, R"({"device_id":"d","device_token":"t","code":"C","expires":"2026-12-19T00:10:00Z"})", pair, ""},
      {read_pair_result, R"(["d","t","C","2026-12-19T00:10:00Z"])", pair, ""},
      // Unknown keys are skipped whatever they hold; white space around the value is fine.
      {read_code_result, " \t\r\n{\"extra\":{\"deep\":[1,{\"z\":null}],\"code\":5},\"code\":\"A\",\"expires\":\"x\"}\r\n ", code_a, ""},
      {read_code_result, R"({"\u0063ode":"A","expires":"x"})", code_a, ""},
      {read_code_result, R"({"code":"\u00e9\ud83d\ude00\n","expires":"x"})", {{"code", "é😀\n"}, {"expires", "x"}}, ""},
      {read_push_result, R"({"commands":[],"paired":false})", {{"commands", Json::array()}, {"paired", false}}, ""},
  };
  for (const Case& c : cases) check(c);
}

TEST(RemoteRecords, ReadsRelayedCommandsWithAndWithoutTiles) {
  // The ids include both ends of the signed 64-bit range. tile_id may be absent or null, and both
  // give null; in the array form it takes the second place, so [0,"t2","enc",true] reads as id,
  // tile_id, kind, payload.
  const std::string text = R"({"paired":true,"commands":[)"
                           R"({"id":7,"kind":"enc","payload":{"v":1,"enc":"s"},"tile_id":"t1"},)"
                           R"({"id":-9223372036854775808,"tile_id":null,"kind":"enc","payload":[1.5,"x",{"b":{"d":1,"c":2}}]},)"
                           R"({"id":9223372036854775807,"kind":"other","payload":null},)"
                           R"([0,"t2","enc",true]]})";
  const Result<Json> r = read_push_result(text);
  ASSERT_TRUE(r.ok()) << r.error();
  // Comparing the compact text also fixes key order, down into the payload: {"v":1,"enc":"s"}
  // comes back with enc first.
  EXPECT_EQ(to_compact(r.value()),
            R"({"commands":[)"
            R"({"id":7,"kind":"enc","payload":{"enc":"s","v":1},"tile_id":"t1"},)"
            R"({"id":-9223372036854775808,"kind":"enc","payload":[1.5,"x",{"b":{"c":2,"d":1}}],"tile_id":null},)"
            R"({"id":9223372036854775807,"kind":"other","payload":null,"tile_id":null},)"
            R"({"id":0,"kind":"enc","payload":true,"tile_id":"t2"}],"paired":true})");
}

TEST(RemoteRecords, RefusesRecordsThatAreNotWellFormed) {
  // A missing field is reported at the closing brace: {"code":"A"} is 12 characters long, hence
  // column 12. A repeated key is reported at its own end, column 18, and a wrong scalar at its
  // last character, so null starting at 9 gives 12. An array in place of a string is refused at
  // its opening bracket. Keys are case-sensitive, and a skipped value must still be well formed.
  // Empty text gives column 0, as nothing was read.
  const Case cases[] = {
      {read_code_result, R"({"code":"A"})", {}, "missing field `expires` at line 1 column 12"},
      {read_code_result, "{\n  \"code\": \"A\"\n}", {}, "missing field `expires` at line 3 column 1"},
      {read_code_result, R"({"Code":"A","expires":"x"})", {}, "missing field `code` at line 1 column 26"},
      {read_pair_result, R"({"device_id":"d","code":"C","expires":"e"})", {}, "missing field `device_token` at line 1 column 42"},
      {read_code_result, R"({"code":"A","code":"B","expires":"x"})", {}, "duplicate field `code` at line 1 column 18"},
      {read_code_result, R"({"code":5,"expires":"x"})", {}, "invalid type: integer `5`, expected a string at line 1 column 9"},
      {read_code_result, R"({"code":null,"expires":"x"})", {}, "invalid type: null, expected a string at line 1 column 12"},
      {read_code_result, R"({"code":["A"],"expires":"x"})", {}, "invalid type: sequence, expected a string at line 1 column 9"},
      {read_code_result, R"(["A"])", {}, "invalid length 1, expected struct CodeResult with 2 elements at line 1 column 5"},
      {read_code_result, R"(["A","x",1])", {}, "invalid length 3, expected struct CodeResult with 2 elements at line 1 column 11"},
      {read_code_result, R"({"code":"A","expires":"x"} x)", {}, "trailing characters at line 1 column 28"},
      {read_code_result, R"({"code":"A","expires":"x"}{})", {}, "trailing characters at line 1 column 27"},
      {read_code_result, "<!DOCTYPE html><html>502</html>", {}, "expected value at line 1 column 1"},
      {read_code_result, "", {}, "EOF while parsing a value at line 1 column 0"},
      {read_code_result, R"({"code":"A","expires":"x",})", {}, "trailing comma at line 1 column 27"},
      {read_code_result, R"({"code":"A" "expires":"x"})", {}, "expected `,` or `}` at line 1 column 13"},
      {read_code_result, R"({"code":"A","expires")", {}, "EOF while parsing an object at line 1 column 21"},
      {read_code_result, R"({"code":"\ud800","expires":"x"})", {}, "lone leading surrogate in hex escape at line 1 column 15"},
      {read_code_result, "{\"code\":\"a\tb\",\"expires\":\"x\"}", {},
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
      {read_code_result, R"({"code":"A","expires":"x","skip":01})", {}, "invalid number at line 1 column 35"},
      {read_code_result, R"({"code":"A","expires":"x","skip":tru})", {}, "expected ident at line 1 column 37"},
  };
  for (const Case& c : cases) check(c);
}

TEST(RemoteRecords, RefusesPushRepliesOfTheWrongShape) {
  // An id must be written as an integer: 1e2 is refused as 100.0 though its value is whole, and
  // 9223372036854775808, one above the i64 maximum, is an invalid value rather than an invalid
  // type. In the array form tile_id cannot be left out: [1,"enc",{}] takes "enc" as the tile and
  // then finds a map where kind belongs. A payload may be null but not absent.
  const Case cases[] = {
      {read_push_result, "null", {}, "invalid type: null, expected struct PushResult at line 1 column 4"},
      {read_push_result, R"("ok")", {}, "invalid type: string \"ok\", expected struct PushResult at line 1 column 4"},
      {read_push_result, "[]", {}, "invalid length 0, expected struct PushResult with 2 elements at line 1 column 2"},
      {read_push_result, R"({"commands":[]})", {}, "missing field `paired` at line 1 column 15"},
      {read_push_result, R"({"commands":{},"paired":true})", {}, "invalid type: map, expected a sequence at line 1 column 13"},
      {read_push_result, R"({"commands":[],"paired":"yes"})", {}, "invalid type: string \"yes\", expected a boolean at line 1 column 29"},
      {read_push_result, R"({"commands":[5],"paired":true})", {}, "invalid type: integer `5`, expected struct Command at line 1 column 14"},
      {read_push_result, R"({"commands":[{"id":1.5,"kind":"enc","payload":{}}],"paired":true})", {},
       "invalid type: floating point `1.5`, expected i64 at line 1 column 22"},
      {read_push_result, R"({"commands":[{"id":"7","kind":"enc","payload":{}}],"paired":true})", {},
       "invalid type: string \"7\", expected i64 at line 1 column 22"},
      {read_push_result, R"({"commands":[{"id":1e2,"kind":"enc","payload":{}}],"paired":true})", {},
       "invalid type: floating point `100.0`, expected i64 at line 1 column 22"},
      {read_push_result, R"({"commands":[{"id":9223372036854775808,"kind":"enc","payload":{}}],"paired":true})", {},
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 38"},
      {read_push_result, R"({"commands":[{"id":1,"tile_id":5,"kind":"enc","payload":{}}],"paired":true})", {},
       "invalid type: integer `5`, expected a string at line 1 column 32"},
      {read_push_result, R"({"commands":[{"id":1,"kind":"enc"}],"paired":true})", {}, "missing field `payload` at line 1 column 34"},
      {read_push_result, R"({"commands":[[1,"enc",{}]],"paired":true})", {},
       "invalid type: map, expected a string at line 1 column 23"},
  };
  for (const Case& c : cases) check(c);
}

TEST(RemoteRecords, RefusesBrokenTokensWhereTheyBreak) {
  const Case cases[] = {
      {read_code_result, R"({"code":"A","expires":"x","n":12)", {}, "EOF while parsing an object at line 1 column 32"},
      {read_code_result, R"({"code":01,"expires":"x"})", {}, "invalid number at line 1 column 10"},
      {read_code_result, R"({"code":-,"expires":"x"})", {}, "invalid number at line 1 column 10"},
      {read_code_result, R"({"code":"\q","expires":"x"})", {}, "invalid escape at line 1 column 11"},
      {read_code_result, R"({"code":"\u12x"})", {}, "invalid escape at line 1 column 14"},
      {read_code_result, R"({"code":"\u12)", {}, "EOF while parsing a string at line 1 column 13"},
      {read_code_result, R"({"code":"\udc00","expires":"x"})", {}, "lone trailing surrogate in hex escape at line 1 column 15"},
      {read_code_result, R"({"code":"\ud800\u0041","expires":"x"})", {}, "lone leading surrogate in hex escape at line 1 column 21"},
      {read_code_result, R"({"code":"\ud800\x","expires":"x"})", {}, "lone leading surrogate in hex escape at line 1 column 15"},
      {read_code_result, R"({"code":"\ud800)", {}, "lone leading surrogate in hex escape at line 1 column 15"},
      {read_code_result, R"({"code":"\ud800\)", {}, "lone leading surrogate in hex escape at line 1 column 15"},
      {read_code_result, "\xEF\xBB\xBF{\"code\":\"A\",\"expires\":\"x\"}", {}, "expected value at line 1 column 1"},
      // A key named twice: a missing ":" after it counts first, a broken value after it does not.
      {read_code_result, R"({"code":"A","code" "B"})", {}, "expected `:` at line 1 column 20"},
      {read_code_result, R"({"code":"A","code":tru})", {}, "duplicate field `code` at line 1 column 18"},
      // Exponents beyond any integer type: far below zero reads as zero, far above is out of range.
      {read_push_result, R"({"commands":[{"id":1e-9999999999999999999,"kind":"k","payload":{}}],"paired":true})", {},
       "invalid type: floating point `0.0`, expected i64 at line 1 column 41"},
      {read_push_result, R"({"commands":[{"id":1e9223372036854775807,"kind":"k","payload":{}}],"paired":true})", {},
       "number out of range at line 1 column 40"},
  };
  for (const Case& c : cases) check(c);
}

TEST(RemoteRecords, DeepNestingIsRefusedRatherThanExhaustingTheStack) {
  // The brackets balance, so depth is the one reason to refuse this text. A parser that recursed
  // through all 100000 levels could overflow the stack and end the whole test program.
  const std::string deep = R"({"commands":[{"id":1,"kind":"k","payload":)" + std::string(100000, '[') + std::string(100000, ']') +
                           "}],\"paired\":true}";
  const Result<Json> r = read_push_result(deep);
  ASSERT_FALSE(r.ok());
  // With position 0, rfind matches at the start alone, so this is a prefix test; the column is
  // left open because it depends on the exact limit.
  EXPECT_EQ(r.error().rfind("recursion limit exceeded at line 1 column ", 0), 0u) << r.error();

  // With the outer object, the commands array and the command itself, 100 brackets make 103 open
  // levels, which must still pass. Lowering the limit below that breaks this check.
  const std::string fine = R"({"commands":[{"id":1,"kind":"k","payload":)" + std::string(100, '[') + std::string(100, ']') +
                           "}],\"paired\":true}";
  EXPECT_TRUE(read_push_result(fine).ok());
}
