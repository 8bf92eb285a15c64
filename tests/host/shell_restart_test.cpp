// The restart after an update, on a real process: this test forks, and the fork restarts
// into `env`, which prints the environment the new run would see.
#include "shell/run.h"
#include "support/test_env.h"

#include <gmock/gmock.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zk::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// What `file` printed when the fork restarted into it with `name`, and its exit status.
std::pair<std::string, int> restart_into(const std::string& file, const char* name) {
  int out[2];
  if (::pipe(out) != 0) return {"", -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::setenv("ZELKWALL_OPEN", "/one,/two", 1);
    ::setenv("ZELKWALL_OPEN_SHELL", "/three", 1);
    ::setenv("ZK_STAYS", "kept", 1);
    restart_program(file, name);
  }
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(ShellRestart, TheNewRunGetsNoLaunchFoldersAndNoArguments) {
  // `env` given any argument would run it as a command instead of printing.
  const auto [text, code] = restart_into("/usr/bin/env", "env");
  EXPECT_EQ(code, 0);
  EXPECT_THAT(text, HasSubstr("ZK_STAYS=kept\n"));
  EXPECT_THAT(text, Not(HasSubstr("ZELKWALL_OPEN")));
}

}  // namespace
}  // namespace zk::shell
