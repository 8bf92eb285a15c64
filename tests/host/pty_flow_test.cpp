// Output flow: the reader holds off while the page is behind and goes on as the page
// acknowledges; kills, replacements and a new page never leave it waiting.
#include "pty/flow.h"
#include "pty/reader.h"
#include "pty_test_fixture.h"

#include <gmock/gmock.h>

using namespace zk;
using namespace zk::test;

TEST(OutputFlowTest, HoldsAboveTheHighMarkUntilAcknowledgedDownToTheLowMark) {
  OutputFlow flow(1000, 250);
  flow.sent(600);
  flow.sent(400);
  EXPECT_FALSE(flow.held()) << "at the high mark itself the reader goes on";
  flow.sent(1);
  EXPECT_TRUE(flow.held());
  flow.acknowledged(700);  // 301 outstanding: still above the low mark
  EXPECT_TRUE(flow.held());
  flow.acknowledged(51);
  EXPECT_FALSE(flow.held());
  EXPECT_EQ(flow.outstanding(), 250u);
  // Below the high mark again, sending goes on without a hold.
  flow.sent(700);
  EXPECT_FALSE(flow.held());
}

TEST(OutputFlowTest, StrayAcknowledgementsNeverCountBelowNothing) {
  OutputFlow flow(1000, 250);
  flow.sent(100);
  flow.acknowledged(5000);
  EXPECT_EQ(flow.outstanding(), 0u);
  flow.sent(1001);
  EXPECT_TRUE(flow.held()) << "the excess of an earlier acknowledgement is not credit";
}

TEST(OutputFlowTest, ReleaseEndsAHoldAndMetersNothingAfterwards) {
  OutputFlow flow(1000, 250);
  flow.sent(5000);
  ASSERT_TRUE(flow.held());
  flow.release();
  EXPECT_FALSE(flow.held());
  EXPECT_EQ(flow.outstanding(), 0u);
  flow.sent(1u << 30);
  EXPECT_FALSE(flow.held());
}

TEST(OutputFlowTest, CountsUtf16CodeUnitsOfTheDeliveredText) {
  const std::vector<std::pair<std::string, std::size_t>> cases = {
      {"", 0},
      {"plain \x1b[38;2;1;2;3mtext\r\n", 25},
      {"\xC3\xA9", 1},              // two bytes, one unit
      {"\xE2\x94\x80\xEF\xBF\xBD", 2},  // three-byte characters, the replacement one too
      {"\xF0\x9F\x98\x80x", 3},     // outside the basic plane: a surrogate pair
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(utf16_length(text), units) << text;
}

class PtyFlowTest : public PtyTest {
 protected:
  static constexpr std::size_t flood = 4u << 20;  // well above the high mark
  // Prints `flood` x's with no line ends (each byte one unit), then "END".
  Reply spawn_flood(const std::string& id) {
    return spawn_script(id, "echo pid=$$; head -c " + std::to_string(flood) + " /dev/zero | tr '\\000' x; echo END");
  }
  Reply ack(const std::string& id, std::size_t units) {
    return run("pty_ack", {{"id", id}, {"bytes", units}});
  }
  std::size_t received(const std::string& id) const { return output_of(id).size(); }
  // Waits until what arrived stops growing for a while; answers the amount.
  std::size_t settled(const std::string& id) const {
    std::size_t before = received(id);
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const std::size_t now = received(id);
      if (now == before) return now;
      before = now;
    }
  }
};

TEST_F(PtyFlowTest, AFloodWaitsForAcknowledgementsAndArrivesWhole) {
  ASSERT_TRUE(spawn_flood("f").ok);
  ASSERT_TRUE(spawn_script("other", "read line; echo got:$line").ok);
  const std::size_t first = settled("f");
  EXPECT_GT(first, flow_high_mark);
  EXPECT_LE(first, flow_high_mark + pty_read_bytes) << "the reader went on past the high mark";
  EXPECT_EQ(exits_of("f"), 0);

  // A held session holds nobody else.
  ASSERT_TRUE(write("other", "hi\r").ok);
  EXPECT_TRUE(wait_output("other", "got:hi"));

  // Acknowledging down to just above the low mark is not enough; to the mark it is.
  ASSERT_TRUE(ack("f", first - flow_low_mark - 1).ok);
  EXPECT_EQ(settled("f"), first);
  ASSERT_TRUE(ack("f", 1).ok);
  std::size_t acked = first;
  // Until the whole flood is in: its end may come before the program's exit is seen.
  while (exits_of("f") == 0 && !output_of("f").ends_with("END\r\n")) {
    const std::size_t now = settled("f");
    ASSERT_GT(now, acked) << "acknowledged everything, yet nothing more came";
    ASSERT_TRUE(ack("f", now - acked).ok);
    acked = now;
  }
  EXPECT_TRUE(wait_exits("f", 1));
  const std::string text = output_of("f");
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), static_cast<long>(flood));
  EXPECT_THAT(text, testing::EndsWith("END\r\n"));
}

TEST_F(PtyFlowTest, AKillEndsAHeldReaderAtOnce) {
  ASSERT_TRUE(spawn_flood("k").ok);
  settled("k");
  const int pid = number_after(output_of("k"), "pid");
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(kill("k").ok);
  ASSERT_TRUE(wait_exits("k", 1));
  EXPECT_TRUE(wait_process_gone(pid));
  EXPECT_TRUE(ack("k", 1000).ok) << "a late acknowledgement is answered, not refused";
}

TEST_F(PtyFlowTest, AReplacedSessionsHeldReaderEndsAndTheNewOneRunsOnItsOwnCount) {
  ASSERT_TRUE(spawn_flood("r").ok);
  settled("r");
  ASSERT_TRUE(spawn_script("r", "echo fresh").ok);
  ASSERT_TRUE(wait_exits("r", 2)) << "both readers end: the held one by the hang-up";
  EXPECT_THAT(output_of("r"), testing::HasSubstr("fresh"));
}

TEST_F(PtyFlowTest, ANewPageReleasesEveryHeldReader) {
  ASSERT_TRUE(spawn_flood("p1").ok);
  ASSERT_TRUE(spawn_flood("p2").ok);
  settled("p1");
  settled("p2");
  page_started(*sessions);
  // Nobody acknowledges the old page's sessions any more: they run to the end.
  EXPECT_TRUE(wait_exits("p1", 1));
  EXPECT_TRUE(wait_exits("p2", 1));
  EXPECT_THAT(output_of("p1"), testing::EndsWith("END\r\n"));
  // A session of the new page is held again.
  ASSERT_TRUE(spawn_flood("p3").ok);
  EXPECT_LE(settled("p3"), flow_high_mark + pty_read_bytes);
  EXPECT_EQ(exits_of("p3"), 0);
}

TEST_F(PtyFlowTest, AcknowledgementArgumentsAreChecked) {
  EXPECT_TRUE(ack("nobody", 5).ok);
  EXPECT_FALSE(run("pty_ack", {{"id", "x"}, {"bytes", -1}}).ok);
  EXPECT_FALSE(run("pty_ack", {{"id", "x"}}).ok);
}
