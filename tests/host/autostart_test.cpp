/*
 * Turns autostart on and off inside a temporary home and follows the desktop entry as it appears,
 * is read back and goes away. A second test checks how a program path is quoted for the entry's
 * Exec line.
 */
#include "platform/autostart.h"

#include "support/test_env.h"

#include <gtest/gtest.h>

using namespace zk::platform;
using namespace zk::test;

class Autostart : public TempHome {};

TEST_F(Autostart, WritesAndRemovesTheEntry) {
  EXPECT_FALSE(autostart_enabled());
  ASSERT_EQ(enable_autostart("/opt/my apps/zelkwall"), "");
  EXPECT_EQ(autostart_entry_path(), config + "/autostart/com.zelkwall.app.desktop");
  const std::string entry = read_file(autostart_entry_path());
  EXPECT_NE(entry.find("[Desktop Entry]\nType=Application\nName=Zelkwall\nExec=\"/opt/my apps/zelkwall\"\n"),
            std::string::npos)
      << entry;
  EXPECT_TRUE(autostart_enabled());
  ASSERT_EQ(disable_autostart(), "");
  EXPECT_FALSE(autostart_enabled());
  // An empty string means success, so removing an entry that is already gone is no error.
  EXPECT_EQ(disable_autostart(), "");
}

TEST(DesktopExec, QuotesReservedCharacters) {
  EXPECT_EQ(desktop_exec_quote("/a/b"), "\"/a/b\"");
  // The value is unescaped twice, as a string and then as a quoted argument, so the dollar and
  // quote each carry two backslashes; the percent sign is doubled.
  EXPECT_EQ(desktop_exec_quote("/a$b\"c%d"), "\"/a\\\\$b\\\\\"c%%d\"");
}
