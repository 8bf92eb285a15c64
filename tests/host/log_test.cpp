#include "lib/log.h"

#include "lib/commands.h"
#include "support/test_env.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

using namespace zk;
using namespace zk::test;

class LogTest : public TempHome {};

TEST_F(LogTest, DataFolderFollowsXdgConfigHome) {
  EXPECT_EQ(data_dir(), config + "/zelkwall");
  EXPECT_TRUE(std::filesystem::is_directory(config + "/zelkwall"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(data_dir(), home + "/.config/zelkwall");
}

TEST_F(LogTest, LinesCarryTheLocalTimeAndTextUnchanged) {
  append_log("first");
  append_log("two\nlines");
  append_log("");
  const std::string text = read_file(log_file_path());
  const std::regex shape(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d first\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d two\nlines\n"
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \n");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST_F(LogTest, RotatesOnlyPastTwoMillionBytes) {
  const std::string path = log_file_path();
  const std::string older = data_dir() + "/log.old.txt";
  write_file(path, std::string(2'000'000, 'x'));
  append_log("kept");
  EXPECT_FALSE(file_exists(older));
  EXPECT_EQ(std::filesystem::file_size(path), 2'000'000u + 25u);

  write_file(path, std::string(2'000'001, 'y'));
  append_log("new");
  EXPECT_EQ(std::filesystem::file_size(older), 2'000'001u);
  EXPECT_THAT(read_file(path), ::testing::EndsWith(" new\n"));
  EXPECT_EQ(std::filesystem::file_size(path), 24u);

  write_file(path, std::string(2'000'001, 'z'));
  append_log("newer");
  EXPECT_EQ(read_file(older)[0], 'z');
}

TEST_F(LogTest, RecreatesADeletedDataFolder) {
  append_log("a");
  std::filesystem::remove_all(data_dir());
  TestExecutor executor;
  CommandTable table(executor);
  register_log_commands(table);
  Reply p = call(table, executor, "log_path");
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.value, config + "/zelkwall/log.txt");
  ASSERT_TRUE(call(table, executor, "log_line", {{"line", "b"}}).ok);
  EXPECT_THAT(read_file(log_file_path()), ::testing::EndsWith(" b\n"));
  EXPECT_FALSE(call(table, executor, "log_line", {{"line", 5}}).ok);
}
