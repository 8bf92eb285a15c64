#include "lib/app_info.h"

#include "lib/commands.h"
#include "lib/log.h"
#include "support/test_env.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

using namespace zk;
using namespace zk::test;

TEST(AppInfo, TemporaryPlaces) {
  struct Case {
    const char* path;
    const char* temp_folder;
    bool warn;
  };
  const Case cases[] = {
      {"/home/ann/Downloads/setup/zelkwall", "/tmp/", true},
      {"/usr/bin/zelkwall", "/tmp/", false},
      {"/TMP/X/zelkwall", "/tmp/", true},
      {"/data/Temp/zelkwall", "/tmp/", true},
      {"/data/Temporary/zelkwall", "/tmp/", false},
      {"//server/share/zelkwall", "/tmp/", true},
      {"/opt/zelkwall/zelkwall", "/tmp/", false},
      // Capitals beyond A-Z are lower-cased too, with the full mapping.
      {"/home/ÄNNE/Scratch/zelkwall", "/home/änne/scratch/", true},
      {"/home/ΣΟΦΙΑ/Scratch/zelkwall", "/home/σοφια/scratch/", true},
      {"/home/İpek/x/zelkwall", "/home/i\u0307pek/x/", true},
      {"/home/ÄNNE/Work/zelkwall", "/home/änne/scratch/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_temporary_place(c.path, c.temp_folder), c.warn) << c.path;
}

TEST(AppInfo, LaunchListRules) {
  const std::optional<std::string> home = "/home/ann";
  using V = std::vector<std::string>;
  EXPECT_EQ(split_launch_list(" /a , , ~/b,", home), (V{"/a", "/home/ann/b"}));
  EXPECT_EQ(split_launch_list(" , ,\t,\n", home), V{});
  EXPECT_EQ(split_launch_list("~", home), V{"/home/ann"});
  // Only the tilde is replaced, so no slash appears between the home folder and "work". Duplicates
  // are kept.
  EXPECT_EQ(split_launch_list("~work,/x,/x", home), (V{"/home/annwork", "/x", "/x"}));
  EXPECT_EQ(split_launch_list("~/b", std::nullopt), V{"~/b"});
  // The bytes are U+3000 and U+00A0: trimming covers white space beyond ASCII.
  EXPECT_EQ(split_launch_list("\xE3\x80\x80/c\xC2\xA0", home), V{"/c"});
}

class AppInfoCommands : public TempHome {};

TEST_F(AppInfoCommands, AnswerTheirValues) {
  TestExecutor executor;
  CommandTable table(executor);
  register_app_info_commands(table);
  EXPECT_EQ(call(table, executor, "app_version").value, "1.0.8");
  EXPECT_EQ(call(table, executor, "home_dir").value, home);
  Json loc = call(table, executor, "exe_location").value;
  EXPECT_TRUE(loc["path"].get<std::string>().ends_with("app_info_test"));
  EXPECT_EQ(loc.begin().key(), "path");

  std::filesystem::create_directories(home + "/s");
  std::filesystem::create_directories(tmp + "/t");
  ::unsetenv("ZELKWALL_OPEN");
  ::setenv("ZELKWALL_OPEN_SHELL", ("~/s, " + tmp + "/t").c_str(), 1);
  EXPECT_EQ(call(table, executor, "launch_open").value, Json::array({Json::array(), Json::array({home + "/s", tmp + "/t"})}));
  // A page loaded again gets no launch list: it takes the running sessions over instead.
  EXPECT_EQ(call(table, executor, "launch_open").value, Json::array({Json::array(), Json::array()}));
  ::setenv("ZELKWALL_OPEN", tmp.c_str(), 1);
  CommandTable again(executor);
  register_app_info_commands(again);
  EXPECT_EQ(call(again, executor, "launch_open").value[0], Json::array({tmp}));
  ::unsetenv("ZELKWALL_OPEN");
  ::unsetenv("ZELKWALL_OPEN_SHELL");
}

// One bad name costs only itself: a name that is not UTF-8, or not a folder, is left out
// with one log line each, and the other names open.
TEST_F(AppInfoCommands, ABadNameInALaunchListIsSkippedWithALogLineAndTheOthersOpen) {
  TestExecutor executor;
  CommandTable table(executor);
  register_app_info_commands(table);
  const std::string good = tmp + "/good";
  const std::string latin1 = tmp + "/caf\xe9";  // a real folder whose name is not UTF-8
  const std::string other = tmp + "/\xc3\xa9t\xc3\xa9";
  for (const auto& dir : {good, latin1, other}) std::filesystem::create_directories(dir);
  test::write_file(tmp + "/file", "");
  ::setenv("ZELKWALL_OPEN_SHELL", (good + "," + latin1 + "," + tmp + "/missing, " + tmp + "/file," + other).c_str(), 1);
  EXPECT_EQ(call(table, executor, "launch_open").value[1], Json::array({good, other}));
  ::unsetenv("ZELKWALL_OPEN_SHELL");
  const std::string log = read_file(log_file_path());
  EXPECT_THAT(log, ::testing::HasSubstr("launch list ZELKWALL_OPEN_SHELL: skipped " + tmp + "/caf\xef\xbf\xbd: not valid UTF-8\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("launch list ZELKWALL_OPEN_SHELL: skipped " + tmp + "/missing: not a folder\n"));
  EXPECT_THAT(log, ::testing::HasSubstr("launch list ZELKWALL_OPEN_SHELL: skipped " + tmp + "/file: not a folder\n"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;

  EXPECT_EQ(split_launch_list("/a,\xff,/b", std::nullopt), (std::vector<std::string>{"/a", "/b"}));
}
