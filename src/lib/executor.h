// Where work runs: the blocking pool and the main thread.
#pragma once

#include <functional>

namespace zk {

class Executor {
 public:
  virtual ~Executor() = default;
  // Runs `work` on a thread of the blocking pool.
  virtual void post_pool(std::function<void()> work) = 0;
  // Runs `work` on the main thread, after what is running there now.
  virtual void post_main(std::function<void()> work) = 0;
};

}  // namespace zk
