// The session output reader: one event per read and what is already waiting, characters cut by a
// read boundary held back.
#include "pty/flow.h"
#include "pty/reader.h"
#include "pty_test_fixture.h"

#include <gmock/gmock.h>

using namespace zk;
using namespace zk::test;

class PtyReaderTest : public PtyTest {};

namespace {

const std::string fffd = "\xEF\xBF\xBD";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

TEST_F(PtyReaderTest, ABurstArrivesInSeveralEventsOfAtMostOneReadBuffer) {
  struct Case {
    std::string name, script;
    std::size_t bytes;
  };
  // 100,000 bytes in one go, once ASCII and once four-byte characters.
  const std::vector<Case> cases = {
      {"ascii", "head -c 100000 /dev/zero | tr '\\0' x", 100000},
      {"four-byte", "i=0; while [ $i -lt 250 ]; do printf '" + repeat("\\360\\237\\230\\200", 100) + "'; i=$((i+1)); done",
       100000},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(spawn_script(c.name, c.script).ok);
    ASSERT_TRUE(wait_exits(c.name, 1)) << c.name;
    const auto events = events_of(c.name);
    std::size_t total = 0, datas = 0;
    for (const auto& e : events) {
      if (e.name != "pty:data") continue;
      const std::string data = e.payload["data"].get<std::string>();
      EXPECT_LE(data.size(), pty_read_bytes) << c.name;
      total += data.size();
      ++datas;
    }
    EXPECT_GT(datas, 1u) << c.name;
    EXPECT_EQ(events.back().name, "pty:exit");
    if (c.name == "ascii") {
      EXPECT_EQ(total, c.bytes);
    } else {
      // Read boundaries cut no character: every one arrives whole.
      EXPECT_EQ(text_of(events), repeat("\xF0\x9F\x98\x80", 25000));
    }
  }
}

TEST_F(PtyReaderTest, ACharacterSplitAcrossTwoReadsArrivesWhole) {
  // The second half is written only once the first has been seen, so the two halves
  // cannot share one read.
  ASSERT_TRUE(spawn_script("s", "stty -echo; printf 'A\\360'; read x; printf '\\237\\230\\200B\\377'").ok);
  ASSERT_TRUE(wait_output("s", "A"));
  const std::size_t first_events = events_of("s").size();
  EXPECT_EQ(output_of("s"), "A");
  ASSERT_TRUE(write("s", "\n").ok);
  ASSERT_TRUE(wait_exits("s", 1));
  const auto events = events_of("s");
  const std::vector<Event> later(events.begin() + static_cast<std::ptrdiff_t>(first_events), events.end());
  // Bytes that can never become a character are still replaced at once.
  EXPECT_EQ(text_of(later), "\xF0\x9F\x98\x80" "B" + fffd);
}

TEST_F(PtyReaderTest, AnUnfinishedCharacterAtTheEndIsReplacedBeforeTheExit) {
  ASSERT_TRUE(spawn_script("e", "printf 'Z\\342\\202'").ok);
  ASSERT_TRUE(wait_exits("e", 1));
  const auto events = events_of("e");
  EXPECT_EQ(text_of(events), "Z" + fffd);
  EXPECT_EQ(events.back().name, "pty:exit");
}

TEST_F(PtyReaderTest, ReadsUntilTheOutputEndsThenEmitsOneExitAndReaps) {
  // The reader on its own, without the commands: the caller's thread runs it.
  platform::PtyStart start = platform::start_pty({"/bin/sh", {"-c", "printf 'one'; exec printf 'two'"}, home, {}, {20, 4}});
  ASSERT_TRUE(start.master) << start.error;
  const int pid = start.child->pid();
  OutputFlow flow;
  read_session_output(*sink, "r", *start.output, flow);
  const auto events = events_of("r");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(text_of(events), "onetwo");
  EXPECT_EQ(exits_in(events), 1);
  EXPECT_EQ(events.back().name, "pty:exit");
  // finish() has reaped the child before returning: no zombie is left, and a kill of
  // the reaped child hits nothing.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  EXPECT_FALSE(start.child->kill());
}

TEST_F(PtyReaderTest, WhatIsWaitingIsTakenWithoutBlockingAndWithoutEndingTheOutput) {
  platform::PtyStart start =
      platform::start_pty({"/bin/sh", {"-c", "printf 'one'; sleep 1; printf 'two'; sleep 1"}, home, {}, {20, 4}});
  ASSERT_TRUE(start.master) << start.error;
  std::vector<char> buffer(64);
  std::string seen(buffer.data(), start.output->read(buffer.data(), buffer.size()));
  while (seen.size() < 3) {
    const std::size_t n = start.output->read_waiting(buffer.data(), buffer.size());
    seen.append(buffer.data(), n);
  }
  EXPECT_EQ(seen, "one");
  // Nothing more is waiting: it answers at once, and the output goes on.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_EQ(start.output->read_waiting(buffer.data(), buffer.size()), 0u);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
  EXPECT_EQ(std::string(buffer.data(), start.output->read(buffer.data(), buffer.size())), "two");
  // Once the program is gone, nothing is waiting and the next read ends the output.
  std::size_t n = 0;
  while ((n = start.output->read(buffer.data(), buffer.size())) > 0) {
  }
  EXPECT_EQ(start.output->read_waiting(buffer.data(), buffer.size()), 0u);
  start.output->finish();
}
