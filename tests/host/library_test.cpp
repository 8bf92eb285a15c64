// Libraries loaded while the host runs.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace zk::platform {
namespace {

TEST(Library, LoadsByNameAndFindsItsSymbols) {
  std::string error;
  void* libc = load_library("libc.so.6", error);
  ASSERT_NE(libc, nullptr) << error;
  // Taking the type from getpid itself gives the pointer the matching signature, so it can be
  // called directly and compared with the linked function.
  auto* pid = reinterpret_cast<decltype(&::getpid)>(library_symbol(libc, "getpid", error));
  ASSERT_NE(pid, nullptr) << error;
  EXPECT_EQ(pid(), ::getpid());
  // The handle has just served a real symbol, so this null comes from the name alone.
  EXPECT_EQ(library_symbol(libc, "zk_no_such_symbol", error), nullptr);
  EXPECT_NE(error.find("zk_no_such_symbol"), std::string::npos) << error;
}

TEST(Library, AMissingLibrarySaysWhy) {
  std::string error;
  EXPECT_EQ(load_library("libzk-no-such-library.so.1", error), nullptr);
  EXPECT_NE(error.find("libzk-no-such-library.so.1"), std::string::npos) << error;
}

}  // namespace
}  // namespace zk::platform
