#include "lib/thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zk {
namespace {

using namespace std::chrono_literals;

// Items that each wait for all the others: they finish only when every one runs at once.
TEST(ThreadPoolTest, ItemsBeyondTheKeptThreadsRunAtOnceAndAllFinishBeforeThePoolGoes) {
  constexpr int items = 6;
  std::mutex mutex;
  std::condition_variable changed;
  int started = 0;
  bool release = false;
  std::atomic<int> finished{0};
  bool all_at_once = false;
  {
    ThreadPool pool(2);
    for (int i = 0; i < items; ++i) {
      pool.post([&] {
        std::unique_lock lock(mutex);
        ++started;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        ++finished;
      });
    }
    std::unique_lock lock(mutex);
    all_at_once = changed.wait_for(lock, 20s, [&] { return started == items; });
    release = true;
    changed.notify_all();
  }
  EXPECT_TRUE(all_at_once);
  EXPECT_EQ(finished.load(), items);
}

}  // namespace
}  // namespace zk
