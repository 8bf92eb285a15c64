/*
 * Feeds raw terminal output to strip_ansi and compares what is left, first by direct call from a
 * table and then through the strip_ansi command. The table covers complete escape sequences, their
 * C1 forms, UTF-8 text that must pass unchanged, and input that stops in the middle of a sequence.
 */
#include "tools/strip_ansi.h"

#include "support/test_env.h"
#include "tools/tools.h"

using namespace zk;
using namespace zk::test;

TEST(StripAnsi, KeepsPrintedTextAndLineFeedsOnly) {
  struct Case {
    const char* input;
    const char* output;
  };
  // Some literals are split because a hex escape takes in all hex digits that follow: "\x07" "c"
  // is two characters, "\x07c" would be one escape. A sequence cut off by the end of the input is
  // dropped with everything it had collected.
  const Case cases[] = {
      {"\x1b[31mred\x1b[0m\r\n", "red\n"},
      {"a\tb", "ab"},
      {"one\r\ntwo\nthree\r", "one\ntwo\nthree"},
      {"a\bb\x07" "c\x0c", "abc"},
      {"a\x7f" "b", "a\x7f" "b"},  // DEL is printed
      {"\x1b]0;\xE2\x9C\xB3 title\x07" "after", "after"},
      {"\x1b]2;title\x1b\\after", "after"},
      {"\x1b[38;2;10;20;30mx\x1b[48:5:3my", "xy"},
      {"\x1b[?25l\x1b[?2004h\x1b[>1u\x1b[5Gword", "word"},
      {"\x1bPq#0;2;0;0;0#1~-\x1b\\after", "after"},
      {"\x1b_hidden\x1b\\shown", "shown"},
      {"\x1b^pm\x1b\\\x1bXsos\x1b\\ok", "ok"},
      {"\x1b(Bok\x1b" "7\x1b" "8", "ok"},
      {"\xC2\x9B" "31mx\xC2\x9D" "0;t\xC2\x9Cy\xC2\x85z", "xyz"},  // C1 controls
      {"\x1b[3\x18x", "x"},                                         // CAN aborts the sequence
      {"\xE2\x9C\xB3 Claude Code \xC3\xA9\xF0\x9F\x98\x80", "\xE2\x9C\xB3 Claude Code \xC3\xA9\xF0\x9F\x98\x80"},
      {"\x1b[1mbold\x1b[", "bold"},
      {"ab\x1b[12;", "ab"},
      {"ab\x1b]0;unfinished title", "ab"},
      {"ab\x1bP1$r", "ab"},
      {"ab\x1b", "ab"},
      {"line\x1b[2K\n", "line\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_ansi(c.input), c.output) << testing::PrintToString(c.input);
}

TEST(StripAnsi, CommandAnswersText) {
  TestExecutor executor;
  CommandTable table(executor);
  register_tool_commands(table);
  EXPECT_EQ(call(table, executor, "strip_ansi", {{"text", "\x1b[32mok\x1b[0m\r\n"}}).value, "ok\n");
  // A number is refused, not converted to text.
  EXPECT_FALSE(call(table, executor, "strip_ansi", {{"text", 3}}).ok);
}
