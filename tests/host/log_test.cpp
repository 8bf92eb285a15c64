/*
 * Checks where the log is kept, which permissions it gets, how a line is formed and when the file
 * is rotated. The tests work in the folders of TempHome, write through append_log or the
 * registered log commands, and read the results back from disk.
 */
#include "lib/log.h"

#include "lib/commands.h"
#include "support/test_env.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>

using namespace zk;
using namespace zk::test;

class LogTest : public TempHome {};

TEST_F(LogTest, DataFolderFollowsXdgConfigHome) {
  EXPECT_EQ(data_dir(), config + "/zelkwall");
  EXPECT_TRUE(std::filesystem::is_directory(config + "/zelkwall"));
  ::unsetenv("XDG_CONFIG_HOME");
  // The same process asks again after the variable is gone, so a path remembered from the first
  // call would fail here.
  EXPECT_EQ(data_dir(), home + "/.config/zelkwall");
}

TEST_F(LogTest, DataFolderAndItsFilesAreTheUsersAloneAlsoWhenCreatedWider) {
  auto mode = [](const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask drops the file type but keeps the set-id and sticky bits, so the comparisons below
    // are exact.
    return st.st_mode & 07777;
  };
  const std::string dir = config + "/zelkwall";
  {
    SCOPED_TRACE("fresh");
    ::umask(022);
    data_dir();
    append_log("first");
    // Under umask 022 a folder made with default permissions would be 0755 and a file 0644, so the
    // narrow modes must have been asked for.
    EXPECT_EQ(mode(dir), 0700u);
    EXPECT_EQ(mode(dir + "/log.txt"), 0600u);
  }
  {
    SCOPED_TRACE("left wide by an older build");
    ::chmod(dir.c_str(), 0755);
    const std::string outside = root + "/outside.txt";
    write_file(outside, "not ours to change");
    ::chmod(outside.c_str(), 0644);
    std::filesystem::create_symlink(outside, dir + "/link.txt");
    const char* files[] = {"log.txt", "log.old.txt", "state.json", "state.json.tmp", "state.json.broken-17"};
    for (const char* f : files) {
      write_file(dir + "/" + f, "{}");
      ::chmod((dir + "/" + f).c_str(), 0666);
    }
    EXPECT_EQ(private_data_dir(), dir);
    EXPECT_EQ(mode(dir), 0700u);
    for (const char* f : files) EXPECT_EQ(mode(dir + "/" + f), 0600u) << f;
    EXPECT_EQ(mode(outside), 0644u);  // a link in the folder is not followed
  }
  {
    SCOPED_TRACE("widened while running");
    ::chmod(dir.c_str(), 0777);
    ::chmod((dir + "/log.txt").c_str(), 0644);
    // Both already exist and are open to others, so writing a line has to narrow them again, not
    // just creating them.
    append_log("next");
    EXPECT_EQ(mode(dir), 0700u);
    EXPECT_EQ(mode(dir + "/log.txt"), 0600u);
  }
}

TEST_F(LogTest, LinesCarryTheLocalTimeAndTextUnchanged) {
  append_log("first");
  append_log("two\nlines");
  append_log("");
  const std::string text = read_file(log_file_path());
  // The match covers the whole file: a line break inside the text gets no time of its own, and
  // empty text still gives a time and a space.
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
  // The time takes 19 characters, then come a space, "kept" and a line end: 19 + 1 + 4 + 1 = 25.
  EXPECT_EQ(std::filesystem::file_size(path), 2'000'000u + 25u);

  write_file(path, std::string(2'000'001, 'y'));
  append_log("new");
  EXPECT_EQ(std::filesystem::file_size(older), 2'000'001u);
  EXPECT_THAT(read_file(path), ::testing::EndsWith(" new\n"));
  EXPECT_EQ(std::filesystem::file_size(path), 24u);

  write_file(path, std::string(2'000'001, 'z'));
  append_log("newer");
  // The second rotation replaces the older file, which held y's until now.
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
