#include "tools/user_shell.h"

#include "support/test_env.h"
#include "tools/tools.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

using namespace zk;
using namespace zk::test;
namespace fs = std::filesystem;

class UserShellTest : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    if (const char* v = std::getenv("PATH")) saved_path_ = v;
    if (const char* v = std::getenv("SHELL")) saved_shell_ = v;
    bin = root + "/bin";
    fs::create_directories(bin);
    ::setenv("PATH", bin.c_str(), 1);
    for (const char* name : {"bash", "sh", "fish"}) program(bin + "/" + name, 0755);
    program(bin + "/notes", 0644);
    fs::create_directories(bin + "/folder");
  }
  void TearDown() override {
    restore("PATH", saved_path_);
    restore("SHELL", saved_shell_);
    TempHome::TearDown();
  }
  static void program(const std::string& path, mode_t mode) {
    write_file(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), mode);
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

  std::string bin;

 private:
  std::optional<std::string> saved_path_, saved_shell_;
};

TEST_F(UserShellTest, ShellVariableThenPasswdEntryEachOnlyWhenItNamesAnExecutable) {
  const std::optional<std::string> none;
  struct Case {
    std::optional<std::string> env, passwd, expected;
  };
  const std::vector<Case> cases = {
      {bin + "/fish", bin + "/bash", bin + "/fish"},
      {"fish", bin + "/bash", bin + "/fish"},           // a bare name is looked up on PATH
      {none, bin + "/sh", bin + "/sh"},                  // no $SHELL
      {"", bin + "/sh", bin + "/sh"},                    // an empty one
      {bin + "/missing", bin + "/sh", bin + "/sh"},      // a file that is not there
      {bin + "/notes", bin + "/sh", bin + "/sh"},        // not executable
      {bin + "/folder", bin + "/sh", bin + "/sh"},       // a folder
      {"missing", bin + "/bash", bin + "/bash"},         // a bare name PATH does not have
      {bin + "/missing", bin + "/notes", none},          // neither: the caller falls back
      {none, none, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_shell(c.env, c.passwd), c.expected)
        << "SHELL=" << c.env.value_or("(unset)") << " passwd=" << c.passwd.value_or("(none)");
  }
}

TEST_F(UserShellTest, CommandAnswersTheShellOfTheEnvironment) {
  TestExecutor executor;
  CommandTable table(executor);
  register_tool_commands(table);
  ::setenv("SHELL", (bin + "/fish").c_str(), 1);
  EXPECT_EQ(call(table, executor, "user_shell", Json::object()).value, bin + "/fish");
}
