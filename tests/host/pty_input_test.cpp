// Input of the pty sessions on real pseudo terminals: queued at once, written in order as
// the program reads, bounded, and dropped at once when the tile goes.
#include "pty_test_fixture.h"

#include "pty/input.h"

#include <gmock/gmock.h>

#include <future>

using namespace zk;
using namespace zk::test;
using ::testing::HasSubstr;

namespace {

// A program in raw mode that reads nothing until the file "go" appears in its folder, then
// copies exactly `bytes` of its input into the file "out".
std::string reader_after_go(std::size_t bytes) {
  return "stty raw -echo; echo raw; while [ ! -e go ]; do sleep 0.05; done; head -c " + std::to_string(bytes) +
         " > out; echo copied";
}

std::size_t own_threads() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

bool threads_back_to(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + pty_wait;
  while (own_threads() > count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

class PtyInputTest : public PtyTest {
 protected:
  // `pty_write` on a thread of its own, so that a write that blocks fails the test instead of
  // hanging it.
  Reply write_soon(const std::string& id, const std::string& data) {
    auto answer = std::async(std::launch::async, [&] { return write(id, data); });
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "pty_write of " << data.size() << " bytes did not answer";
      std::abort();  // the blocked write holds the thread; nothing sensible is left to test
    }
    return answer.get();
  }
};

TEST_F(PtyInputTest, APasteThatIsNotReadAnswersAtOnceAndArrivesInOrderWithTheKeysAfterIt) {
  std::string paste;
  for (int i = 0; paste.size() < (1u << 20); ++i) paste += "line " + std::to_string(i) + "\n";
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("k" + std::to_string(i) + ";");
  std::string expected = paste;
  for (const auto& k : keys) expected += k;

  ASSERT_TRUE(spawn_script("slow", reader_after_go(expected.size())).ok);
  ASSERT_TRUE(wait_output("slow", "raw"));
  ASSERT_TRUE(write_soon("slow", paste).ok);
  for (const auto& k : keys) ASSERT_TRUE(write_soon("slow", k).ok);

  // Another session goes on meanwhile.
  ASSERT_TRUE(spawn("other", "sh", {"-i"}, home).ok);
  ASSERT_TRUE(write_soon("other", "echo other-$((6*7))\n").ok);
  EXPECT_TRUE(wait_output("other", "other-42")) << output_of("other");

  write_file(home + "/go", "");
  ASSERT_TRUE(wait_output("slow", "copied")) << output_of("slow");
  EXPECT_TRUE(read_file(home + "/out") == expected) << "the input arrived changed or out of order";
}

TEST_F(PtyInputTest, InputPastTheBoundIsRefusedWithAReasonAndWhatFitsStillGoesThrough) {
  const std::size_t mib = std::size_t{1} << 20;
  ASSERT_EQ(input_queue_bytes, 64 * mib);
  const std::string first(63 * mib, 'a');
  const std::string too_much(2 * mib, 'b');
  const std::string fits(mib / 2, 'c');
  ASSERT_TRUE(spawn_script("full", reader_after_go(first.size() + fits.size())).ok);
  ASSERT_TRUE(wait_output("full", "raw"));
  ASSERT_TRUE(write_soon("full", first).ok);
  const Reply refused = write_soon("full", too_much);
  EXPECT_FALSE(refused.ok);
  EXPECT_THAT(refused.error, HasSubstr("input not sent"));
  EXPECT_THAT(refused.error, HasSubstr("64 MiB"));
  ASSERT_TRUE(write_soon("full", fits).ok);

  write_file(home + "/go", "");
  ASSERT_TRUE(wait_output("full", "copied")) << output_of("full");
  const std::string out = read_file(home + "/out");
  EXPECT_EQ(out.size(), first.size() + fits.size());
  EXPECT_EQ(out.find('b'), std::string::npos) << "part of the refused input was written";
  EXPECT_EQ(out.back(), 'c');
}

TEST_F(PtyInputTest, KillingATileWithInputQueuedEndsItsProgramAndItsThreadsAtOnce) {
  const std::size_t before = own_threads();
  ASSERT_TRUE(spawn_script("stuck", "printf 'pid=%s;' $$; " + reader_after_go(1)).ok);
  ASSERT_TRUE(wait_output("stuck", "raw"));
  const int pid = number_after(output_of("stuck"), "pid");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(write_soon("stuck", std::string(8u << 20, 'x')).ok);
  ASSERT_TRUE(write_soon("stuck", "after").ok);

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(kill("stuck").ok);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "the kill waited for the input";
  EXPECT_EQ(write("stuck", "x").error, "no tile");
  EXPECT_TRUE(wait_exits("stuck", 1));
  EXPECT_TRUE(wait_process_gone(pid));
  EXPECT_TRUE(threads_back_to(before)) << own_threads() << " threads, " << before << " before";
}

TEST_F(PtyInputTest, InputForAProgramThatEndedWithoutReadingItAnswersAnError) {
  ASSERT_TRUE(spawn_script("gone", "stty raw -echo; echo raw; sleep 0.5").ok);
  ASSERT_TRUE(wait_output("gone", "raw"));
  ASSERT_TRUE(write_soon("gone", std::string(1u << 20, 'x')).ok);
  ASSERT_TRUE(wait_exits("gone", 1));
  // The writer learns of the end as it next tries; every write from then on says so.
  Reply r = write_soon("gone", "y");
  const auto deadline = std::chrono::steady_clock::now() + pty_wait;
  while (r.ok && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r = write_soon("gone", "y");
  }
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.error.empty());
  EXPECT_NE(r.error, "no tile");
}
