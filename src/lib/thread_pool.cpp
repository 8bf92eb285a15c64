#include "lib/thread_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace zk {

// Shared with the threads, which are detached: none touches the pool object itself.
struct ThreadPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable ended;
  std::deque<std::function<void()>> queue;
  unsigned kept = 1;
  unsigned running = 0;
  unsigned idle = 0;
  bool stopping = false;
};

namespace {

void work_loop(std::shared_ptr<ThreadPool::State> state);

// With the lock held. False when the system gives no further thread.
bool start_thread(const std::shared_ptr<ThreadPool::State>& state) {
  ++state->running;
  try {
    std::thread(work_loop, state).detach();
    return true;
  } catch (const std::system_error&) {
    --state->running;
    return false;
  }
}

void work_loop(std::shared_ptr<ThreadPool::State> state) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    if (!state->queue.empty()) {
      std::function<void()> work = std::move(state->queue.front());
      state->queue.pop_front();
      lock.unlock();
      work();
      work = nullptr;  // whatever the work holds goes before the lock is taken again
      lock.lock();
      continue;
    }
    if (state->stopping) break;
    ++state->idle;
    const bool woken =
        state->wake.wait_for(lock, ThreadPool::idle_life, [&] { return state->stopping || !state->queue.empty(); });
    --state->idle;
    if (!woken && state->running > state->kept) break;
  }
  --state->running;
  state->ended.notify_all();
}

}  // namespace

ThreadPool::ThreadPool(unsigned kept_threads) : state_(std::make_shared<State>()) {
  std::lock_guard lock(state_->mutex);
  state_->kept = kept_threads == 0 ? 1 : kept_threads;
  for (unsigned i = 0; i < state_->kept; ++i) {
    if (!start_thread(state_)) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  }
}

ThreadPool::~ThreadPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->wake.notify_all();
  state_->ended.wait(lock, [&] { return state_->running == 0; });
}

void ThreadPool::post(std::function<void()> work) {
  std::lock_guard lock(state_->mutex);
  state_->queue.push_back(std::move(work));
  // Every waiting item needs an idle thread; one that has none gets a new thread. When the
  // system gives none, the item waits for the next thread that comes free.
  if (state_->queue.size() > state_->idle && state_->running < max_threads) start_thread(state_);
  state_->wake.notify_one();
}

}  // namespace zk
