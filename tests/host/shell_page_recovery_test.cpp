// How many deaths of the web process the page is loaded again after.
#include "shell/page_recovery.h"

#include <gtest/gtest.h>

using namespace zk::shell;
using namespace std::chrono_literals;

TEST(WebProcessEndsTest, TheThirdEndWithinAMinuteIsNotReloadedUntilTheUserAsks) {
  const WebProcessEnds::Clock::time_point t0{};
  struct Case {
    std::vector<std::chrono::seconds> at;  // the ends, from t0
    bool last_reloaded;
  };
  const std::vector<Case> cases = {
      {{0s}, true},
      {{0s, 1s}, true},
      {{0s, 1s, 2s}, false},
      {{0s, 30s, 59s}, false},
      {{0s, 30s, 60s}, true},  // the first one is a minute old: two within the minute
      {{0s, 1s, 2s, 70s}, true},
      {{0s, 50s, 70s, 80s}, false},
  };
  for (const Case& c : cases) {
    WebProcessEnds ends;
    bool reloaded = true;
    for (const auto at : c.at) reloaded = ends.reload_after(t0 + at);
    EXPECT_EQ(reloaded, c.last_reloaded) << c.at.size() << " ends, the last at " << c.at.back().count() << " s";
  }

  WebProcessEnds ends;
  ends.reload_after(t0);
  ends.reload_after(t0 + 1s);
  ends.forget();
  EXPECT_TRUE(ends.reload_after(t0 + 2s)) << "after the user's reload the count starts again";
}
