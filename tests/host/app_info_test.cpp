#include "lib/app_info.h"

#include "lib/commands.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(split_launch_list("~work,/x,/x", home), (V{"/home/annwork", "/x", "/x"}));
  EXPECT_EQ(split_launch_list("~/b", std::nullopt), V{"~/b"});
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

  ::unsetenv("ZELKWALL_OPEN");
  ::setenv("ZELKWALL_OPEN_SHELL", "~/s, /t", 1);
  EXPECT_EQ(call(table, executor, "launch_open").value, Json::parse("[[],[\"" + home + "/s\",\"/t\"]]"));
  ::setenv("ZELKWALL_OPEN", "/later", 1);
  EXPECT_EQ(call(table, executor, "launch_open").value[0], Json::array({"/later"}));
  ::unsetenv("ZELKWALL_OPEN");
  ::unsetenv("ZELKWALL_OPEN_SHELL");
}
