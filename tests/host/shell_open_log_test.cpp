// "Show log": the shell opens exactly the host's log file with the default handler.
#include "lib/log.h"
#include "shell/shell.h"
#include "support/test_env.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace zk::shell {
namespace {

class OpenLog : public test::TempHome {};

TEST_F(OpenLog, HandsTheLogFileToTheDefaultHandlerOfItsType) {
  // The user's text viewer, as far as this test's home knows: it writes down what it opens.
  const std::string opened = tmp + "/opened.txt";
  test::write_file(home + "/.local/share/applications/zk-test-viewer.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test viewer\nExec=sh -c 'echo \"$1\" > " + opened +
                       "' sh %f\nMimeType=text/plain;\n");
  test::write_file(config + "/mimeapps.list", "[Default Applications]\ntext/plain=zk-test-viewer.desktop\n");
  ::setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
  append_log("a line");

  std::optional<Result<void>> result;
  open_log_file([&](Result<void> launched) { result = std::move(launched); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((!result || !test::file_exists(opened) || test::read_file(opened).empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    g_main_context_iteration(nullptr, FALSE);
  }
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->ok()) << result->error();
  EXPECT_EQ(test::read_file(opened), log_file_path() + "\n");
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace zk::shell
