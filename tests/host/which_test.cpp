/*
 * Checks the program lookup, which tries .local/bin in the home first and then the PATH entries in
 * order. The fixture offers two empty folders to fill and puts PATH back afterwards, because the
 * environment belongs to the whole process.
 */
#include "tools/which.h"

#include "support/test_env.h"
#include "tools/tools.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

using namespace zk;
using namespace zk::test;
namespace fs = std::filesystem;

class WhichTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    const char* path = std::getenv("PATH");
    // Copies the value, since a later setenv may invalidate the pointer. An unset PATH is kept
    // apart from an empty one, so that it ends up unset again.
    saved_path_ = path ? std::optional<std::string>(path) : std::nullopt;
    a = root + "/a";
    b = root + "/b";
    fs::create_directories(a);
    fs::create_directories(b);
  }
  void TearDown() override {
    if (saved_path_) {
      ::setenv("PATH", saved_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
    TempHome::TearDown();
  }
  void set_path(const std::string& value) { ::setenv("PATH", value.c_str(), 1); }

  std::string a, b;

 private:
  std::optional<std::string> saved_path_;
};

TEST_F(WhichTest, HomeLocalBinComesBeforePathThenPathInOrder) {
  set_path(a + ":" + b);
  write_file(b + "/claude", "");
  EXPECT_EQ(which("claude"), b + "/claude");

  write_file(a + "/claude", "");
  EXPECT_EQ(which("claude"), a + "/claude");

  write_file(home + "/.local/bin/claude", "");
  EXPECT_EQ(which("claude"), home + "/.local/bin/claude");
}

TEST_F(WhichTest, SkipsFoldersAndBrokenLinksAndFollowsGoodLinks) {
  // The missing folder and the empty last entry must not disturb the search.
  set_path(a + ":" + b + ":" + root + "/missing:");
  fs::create_directories(home + "/.local/bin/tool");  // a folder of that name
  fs::create_directory_symlink(b, a + "/tool");         // a link to a folder
  fs::create_symlink(root + "/nowhere", b + "/tool");   // a broken link
  EXPECT_EQ(which("tool"), std::nullopt);

  write_file(root + "/real-tool", "");
  fs::remove(b + "/tool");
  fs::create_symlink(root + "/real-tool", b + "/tool");
  EXPECT_EQ(which("tool"), b + "/tool");
}

TEST_F(WhichTest, NameIsUsedUnchanged) {
  set_path(a);
  write_file(a + "/pwsh", "");
  EXPECT_EQ(which("pwsh.exe"), std::nullopt);
  EXPECT_EQ(which("pwsh"), a + "/pwsh");
  // The length of 6 keeps the NUL and the x; a name cut at the NUL would wrongly find "pwsh".
  EXPECT_EQ(which(std::string("pwsh\0x", 6)), std::nullopt);
}

TEST_F(WhichTest, EmptyPathEntryMeansTheWorkingFolderAndNoPathMeansHomeOnly) {
  const fs::path before = fs::current_path();
  fs::current_path(b);
  write_file(b + "/here", "");
  set_path(a + "::" + root);
  // The empty entry between the colons matches, and the answer stays relative.
  EXPECT_EQ(which("here"), "./here");
  // Leaves the temporary folder before it is removed.
  fs::current_path(before);

  write_file(a + "/claude", "");
  ::unsetenv("PATH");
  EXPECT_EQ(which("claude"), std::nullopt);
  write_file(home + "/.local/bin/claude", "");
  EXPECT_EQ(which("claude"), home + "/.local/bin/claude");
}

TEST_F(WhichTest, CommandAnswersPathOrNull) {
  TestExecutor executor;
  CommandTable table(executor);
  register_tool_commands(table);
  set_path(a);
  write_file(a + "/claude", "");
  EXPECT_EQ(call(table, executor, "which", {{"program", "claude"}}).value, a + "/claude");
  EXPECT_TRUE(call(table, executor, "which", {{"program", "nothing-here"}}).value.is_null());
  // A missing argument fails, while an unknown program is a normal null answer.
  EXPECT_FALSE(call(table, executor, "which", Json::object()).ok);
}
