/*
 * Checks the first-run step that fills in two missing keys of a JSON settings file in the home
 * folder. It is called directly or through the command table, and each test compares the exact
 * bytes of the file before and after. A true result means there were keys to add, even when
 * writing them failed; false means that nothing was attempted.
 */
#include "tools/first_run.h"

#include "support/test_env.h"
#include "tools/tools.h"

#include <filesystem>

using namespace zk;
using namespace zk::test;
namespace fs = std::filesystem;

class FirstRunTest : public TempHome {
 protected:
  std::string settings() { return home + "/.claude.json"; }
};

TEST_F(FirstRunTest, CreatesTheFileWithBothKeys) {
  TestExecutor executor;
  CommandTable table(executor);
  register_tool_commands(table);
  EXPECT_EQ(call(table, executor, "claude_first_run").value, true);
  EXPECT_EQ(read_file(settings()), "{\n  \"hasCompletedOnboarding\": true,\n  \"theme\": \"dark\"\n}");
  EXPECT_FALSE(file_exists(settings() + ".tmp"));

  // Nothing left to add: no write at all.
  const auto written = fs::last_write_time(settings());
  // Both keys are present with odd values, 1 and null: presence is what counts, so neither is
  // corrected.
  write_file(settings(), "{\"theme\":1,\"hasCompletedOnboarding\":null}");
  // Writing the file changed its time, so the old time is put back; a rewrite by the command would
  // then show up in the comparison below.
  fs::last_write_time(settings(), written);
  EXPECT_EQ(call(table, executor, "claude_first_run").value, false);
  EXPECT_EQ(read_file(settings()), "{\"theme\":1,\"hasCompletedOnboarding\":null}");
  EXPECT_EQ(fs::last_write_time(settings()), written);
}

TEST_F(FirstRunTest, KeepsEveryOtherKeyAndSortsThem) {
  // Keys are out of order at two depths, to show that sorting reaches nested objects while array
  // elements keep their places.
  write_file(settings(), R"({"zeta":{"b":[1,{"y":2,"x":1}],"a":"é"},"theme":"light","numStartups":7,"big":1.5})");
  EXPECT_TRUE(claude_first_run());
  EXPECT_EQ(read_file(settings()),
            "{\n"
            "  \"big\": 1.5,\n"
            "  \"hasCompletedOnboarding\": true,\n"
            "  \"numStartups\": 7,\n"
            "  \"theme\": \"light\",\n"
            "  \"zeta\": {\n"
            "    \"a\": \"é\",\n"
            "    \"b\": [\n"
            "      1,\n"
            "      {\n"
            "        \"x\": 1,\n"
            "        \"y\": 2\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");

  // An existing false is kept, and the missing theme alone is enough to cause a write.
  write_file(settings(), R"({"hasCompletedOnboarding":false})");
  EXPECT_TRUE(claude_first_run());
  EXPECT_EQ(read_file(settings()), "{\n  \"hasCompletedOnboarding\": false,\n  \"theme\": \"dark\"\n}");
  EXPECT_FALSE(claude_first_run());
}

TEST_F(FirstRunTest, LeavesABrokenOrForeignFileAlone) {
  // Each of these is either not valid JSON or not an object. The last one is an object whose
  // string holds the byte FF, which is never valid UTF-8.
  for (const std::string bad : {"[]", "{broken", "{} trailing", "\"text\"", "null", "", "{\"a\":\"\xFF\"}"}) {
    SCOPED_TRACE(bad);
    write_file(settings(), bad);
    EXPECT_FALSE(claude_first_run());
    EXPECT_EQ(read_file(settings()), bad);
    EXPECT_FALSE(file_exists(settings() + ".tmp"));
  }

  fs::remove(settings());
  fs::create_directory(settings());
  EXPECT_FALSE(claude_first_run());
  EXPECT_TRUE(fs::is_directory(settings()));
}

TEST_F(FirstRunTest, AFailedWriteStillAnswersTrueAndChangesNothing) {
  write_file(settings(), R"({"theme":"light"})");
  // A folder under the temporary name makes the write fail before the settings file itself is
  // touched.
  fs::create_directory(settings() + ".tmp");  // the temporary sibling cannot be created
  EXPECT_TRUE(claude_first_run());
  EXPECT_EQ(read_file(settings()), R"({"theme":"light"})");
}
