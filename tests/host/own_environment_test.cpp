// Variables of the host alone: in its own environment, in no child's.
#include "platform/environment.h"
#include "platform/process.h"
#include "pty_test_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace zk {
namespace {

// Reads until the output ends and waits for the child afterwards; in the other order, a child that
// fills the pipe would block and the wait would not return. A failed start fails the test and
// gives empty text.
std::string printed_by_child(const std::string& script) {
  platform::ProcessSpec spec;
  spec.program = "/bin/sh";
  spec.args = {"-c", script};
  platform::SpawnOutcome started = platform::spawn_process(spec);
  EXPECT_TRUE(started.child.has_value()) << started.error;
  if (!started.child) return "";
  platform::PipeEnd out = started.child->take_stdout();
  std::string text;
  char buffer[256];
  for (long n; (n = out.read_some(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  std::string error;
  started.child->wait(error);
  return text;
}

class OwnEnvironmentTest : public test::PtyTest {};

// The form with a bare dash prints the word just for a variable that is absent; one that is set
// but empty would print nothing.
constexpr const char* show = "printf '%s,%s' \"${ZK_OWN-unset}\" \"${ZK_SHARED-unset}\"";

TEST_F(OwnEnvironmentTest, HostOwnVariablesReachNoChildAndGoAgainWhenCleared) {
  ::setenv("ZK_SHARED", "shared", 1);
  platform::set_own_variable("ZK_OWN", "mine");
  const char* here = std::getenv("ZK_OWN");
  ASSERT_NE(here, nullptr);
  EXPECT_STREQ(here, "mine");

  EXPECT_EQ(printed_by_child(show), "unset,shared");
  // The same script now runs on a pseudo terminal, since the rule has to hold for both ways of
  // starting a child.
  ASSERT_TRUE(spawn_script("own-1", show).ok);
  ASSERT_TRUE(wait_exits("own-1", 1));
  EXPECT_EQ(output_of("own-1"), "unset,shared");

  platform::clear_own_variables();
  EXPECT_EQ(std::getenv("ZK_OWN"), nullptr);
  // Set again by hand, it is the user's and children get it.
  ::setenv("ZK_OWN", "theirs", 1);
  EXPECT_EQ(printed_by_child(show), "theirs,shared");
  ::unsetenv("ZK_OWN");
  ::unsetenv("ZK_SHARED");
}

}  // namespace
}  // namespace zk
