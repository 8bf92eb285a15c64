// A page that comes up while sessions run takes them over: it learns their ids, gets each
// one's recent output once, in order with the live output, and the flow meters for it.
#include "pty/flow.h"
#include "pty/reader.h"
#include "pty/recent.h"
#include "pty_test_fixture.h"

#include <gmock/gmock.h>

using namespace zk;
using namespace zk::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(RecentOutputTest, KeepsTheNewestOutputFromALineStartOnceOlderOutputWasLetGo) {
  RecentOutput all(16);
  all.append("one\r\n");
  all.append("two\r\n");
  EXPECT_EQ(all.text(), "one\r\ntwo\r\n") << "nothing let go: all of it, as it came";

  struct Case {
    std::vector<std::string> appended;
    std::string kept;
  };
  const std::vector<Case> cases = {
      // Past the keep: the cut line goes, the whole lines after it stay.
      {{"aaaaaaaaaa\n", "bbbbbb\n", "cc"}, "bbbbbb\ncc"},
      // No line end in what is kept: it starts at a whole character (é is two bytes).
      {{"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x"}, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9x"},
  };
  for (const Case& c : cases) {
    RecentOutput recent(16);
    for (const auto& piece : c.appended) recent.append(piece);
    EXPECT_EQ(recent.text(), c.kept) << c.appended.front();
  }

  RecentOutput many(1000);
  std::string last;
  for (int i = 0; i < 10000; ++i) {
    last = "line " + std::to_string(i) + "\n";
    many.append(last);
  }
  const std::string text = many.text();
  EXPECT_LE(text.size(), 1000u);
  EXPECT_GT(text.size(), 900u);
  EXPECT_THAT(text, ::testing::StartsWith("line "));
  EXPECT_THAT(text, ::testing::EndsWith("line 9999\n"));
}

class PtyAttachTest : public PtyTest {
 protected:
  Reply attach(const std::string& id, int cols = 80, int rows = 24) {
    return run("pty_attach", {{"id", id}, {"cols", cols}, {"rows", rows}});
  }
  // The session's events split at its replay: the output before it, the replay, the output after.
  struct Split {
    std::string before, replay, after;
    bool ended = false;
    int replays = 0;
  };
  Split split(const std::string& id) const {
    Split s;
    for (const auto& e : events_of(id)) {
      if (e.name == "pty:replay") {
        ++s.replays;
        s.replay = e.payload["data"].get<std::string>();
        s.ended = e.payload["ended"].get<bool>();
      } else if (e.name == "pty:data") {
        (s.replays == 0 ? s.before : s.after) += e.payload["data"].get<std::string>();
      }
    }
    return s;
  }
  bool wait_replay(const std::string& id) const {
    return sink->wait_for(
        [&](const std::vector<Event>& all) {
          for (const auto& e : only(all, id)) {
            if (e.name == "pty:replay") return true;
          }
          return false;
        },
        pty_wait);
  }
};

TEST_F(PtyAttachTest, TheReplayHoldsExactlyTheOutputSentBeforeItWhileTheProgramGoesOn) {
  ASSERT_TRUE(spawn_script("busy", "i=0; while [ $i -lt 400 ]; do echo \"line $i\"; i=$((i+1)); sleep 0.005; done; "
                                   "read x; echo \"got $x\"").ok);
  ASSERT_TRUE(wait_output("busy", "line 100"));
  ASSERT_TRUE(attach("busy").ok);
  ASSERT_TRUE(wait_output("busy", "line 399"));
  const Split s = split("busy");
  EXPECT_EQ(s.replays, 1);
  EXPECT_FALSE(s.ended);
  EXPECT_EQ(s.replay, s.before) << "a text got into the replay and after it, or into neither";
  EXPECT_THAT(s.after, HasSubstr("line 399"));
  // Typing reaches the same program afterwards.
  ASSERT_TRUE(write("busy", "more\r").ok);
  EXPECT_TRUE(wait_output("busy", "got more"));
}

TEST_F(PtyAttachTest, TheNewPageSeesTheSessionsSizesTheTerminalAndLearnsOfAnEnd) {
  ASSERT_TRUE(spawn("sh1", "sh", {"-i"}, home).ok);
  ASSERT_TRUE(spawn_script("done", "echo finished").ok);
  ASSERT_TRUE(wait_exits("done", 1));
  Reply ids = run("pty_sessions", Json::object());
  ASSERT_TRUE(ids.ok);
  EXPECT_THAT(ids.value.get<std::vector<std::string>>(), ElementsAre("done", "sh1"));

  page_started(*sessions);
  ASSERT_TRUE(attach("done").ok);
  ASSERT_TRUE(wait_replay("done"));
  EXPECT_TRUE(split("done").ended) << "a session whose output ended says so to the page that attaches";
  EXPECT_THAT(split("done").replay, HasSubstr("finished"));

  ASSERT_TRUE(attach("sh1", 100, 30).ok);
  ASSERT_TRUE(write("sh1", "stty size\n").ok);
  EXPECT_TRUE(wait_output("sh1", "30 100"));
  EXPECT_EQ(attach("nobody").error, "no tile");
  ASSERT_TRUE(kill("sh1").ok);
  EXPECT_THAT(run("pty_sessions", Json::object()).value.get<std::vector<std::string>>(), ElementsAre("done"));
}

TEST_F(PtyAttachTest, AnAttachedSessionIsHeldForTheNewPagesAcknowledgements) {
  const std::size_t flood = 4u << 20;
  ASSERT_TRUE(spawn_script("f", "head -c " + std::to_string(flood) + " /dev/zero | tr '\\000' x; echo END").ok);
  auto settled = [&] {
    std::size_t before = output_of("f").size();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const std::size_t now = output_of("f").size();
      if (now == before) return now;
      before = now;
    }
  };
  const std::size_t held = settled();
  ASSERT_LT(held, flood);
  // The old page is gone: the reader goes on until the new page attaches, then waits for it.
  page_started(*sessions);
  ASSERT_TRUE(attach("f").ok);
  settled();
  const Split s = split("f");
  EXPECT_EQ(exits_of("f"), 0) << "the attached session ran on without acknowledgements";
  EXPECT_LE(s.replay.size(), recent_output_bytes);
  EXPECT_LE(s.replay.size() + s.after.size(), flow_high_mark + pty_read_bytes);
  // The new page acknowledges the replay and what came after: the rest arrives.
  std::size_t acked = 0;
  while (exits_of("f") == 0) {
    const Split now = split("f");
    const std::size_t shown = now.replay.size() + now.after.size();
    ASSERT_GT(shown, acked) << "acknowledged everything, yet nothing more came";
    ASSERT_TRUE(run("pty_ack", {{"id", "f"}, {"bytes", shown - acked}}).ok);
    acked = shown;
    settled();
  }
  const std::string text = output_of("f");
  EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), static_cast<long>(flood));
}
