// The blocking pool: work items start in order of posting. A few threads are kept; when
// every thread is busy a posted item gets a thread of its own (up to a cap), so that a
// long run never holds up the work posted after it. Such extra threads end when idle.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace zk {

class ThreadPool {
 public:
  static constexpr unsigned max_threads = 512;
  static constexpr std::chrono::seconds idle_life{10};

  explicit ThreadPool(unsigned kept_threads);
  // Runs everything already posted, then waits until every thread has ended.
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  void post(std::function<void()> work);

  struct State;  // shared with the threads

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zk
