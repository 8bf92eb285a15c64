// Load on the hook endpoint: 20,000 posts from 50 concurrent loopback clients, once with
// a new connection per post (as the hook commands post) and once over kept-alive
// connections. Reports posts per second and answer times, and checks that every accepted
// post became exactly one event, in order for each client.
#include "hook/hook.h"
#include "lib/json.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

using namespace zk;
using Clock = std::chrono::steady_clock;

namespace {

// The vectors in the sink and in run that are indexed by client have this length, so a client
// number from 0 to 49 is a valid index in them.
constexpr int clients = 50;
constexpr int posts_per_client = 400;
const std::string tile = "4d6a3f0e-8b1c-4e2a-9f57-0c3b2a1d9e84";

// Keeps, for each client, the sequence numbers in the order their events arrived.
class SequenceSink : public EventSink {
 public:
  SequenceSink() : seen_(clients) {}
  void emit(const std::string& name, const Json& payload) override {
    // Other event names are dropped before the payload is touched, so they neither count as stray
    // nor need a body.
    if (name != "hook:event") return;
    const Json& body = payload["body"];
    // A body without a number falls back to -1. For c this leads to the stray count below instead
    // of an index into seen_.
    const int c = body.value("c", -1);
    const int n = body.value("n", -1);
    std::lock_guard lock(mutex_);
    if (c < 0 || c >= clients) {
      ++stray_;
      return;
    }
    seen_[c].push_back(n);
  }
  // Empty when every client's accepted posts arrived once each and in order.
  std::string check(const std::vector<std::vector<int>>& accepted) {
    std::lock_guard lock(mutex_);
    if (stray_ != 0) return std::to_string(stray_) + " events from no client";
    for (int c = 0; c < clients; ++c) {
      // Vector equality covers loss, repeats and order at once: for accepted {0, 1, 2}, the lists
      // {0, 2}, {0, 1, 1, 2} and {0, 2, 1} all differ. An event whose post was not answered with
      // 200 differs too.
      if (seen_[c] != accepted[c]) return "client " + std::to_string(c) + ": events differ from accepted posts";
    }
    return {};
  }
  // Both runs send the numbers 0 to 399 for each client, so events left over from the first run
  // would make the second one's check fail.
  void reset() {
    std::lock_guard lock(mutex_);
    for (auto& s : seen_) s.clear();
    stray_ = 0;
  }

 private:
  std::mutex mutex_;
  std::vector<std::vector<int>> seen_;
  int stray_ = 0;
};

// Expects ascending values and cuts the position down to a whole index. With 20,000 values, p =
// 0.99 gives 0.99 * 19999 = 19799.01, so element 19799 is returned.
double percentile(std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  const auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1));
  return sorted[i];
}

// True only when no post failed and the sink's lists equal the accepted ones.
bool run(const char* mode, bool keep_alive, std::uint16_t port, SequenceSink& sink) {
  sink.reset();
  std::vector<std::vector<int>> accepted(clients);
  // Each thread touches only element c of these three vectors, and their outer size stays fixed,
  // so they need no lock. The totals are read after the join.
  std::vector<std::vector<double>> times(clients);
  std::vector<int> failures(clients, 0);
  const std::string path = "/hook/" + tile + "/PostToolUse";

  const auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    // c is copied because the loop goes on changing it. The rest is taken by reference and
    // outlives the threads, which are joined in this function.
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", port);
      client.set_keep_alive(keep_alive);
      client.set_tcp_nodelay(true);  // as curl does
      client.set_connection_timeout(5, 0);
      client.set_read_timeout(5, 0);
      for (int n = 0; n < posts_per_client; ++n) {
        const std::string body = Json{{"c", c}, {"n", n}, {"hook_event_name", "PostToolUse"},
                                      {"tool_name", "Bash"}, {"tool_input", {{"command", "ls -la"}}}}
                                     .dump();
        // The clock starts after the body is built, so the time covers the post alone, including
        // the connect when one is needed.
        const auto t0 = Clock::now();
        auto res = client.Post(path, body, "application/json");
        const auto t1 = Clock::now();
        // res is false when no answer came at all, so it must be tested before the status is read.
        if (res && res->status == 200) {
          accepted[c].push_back(n);
          times[c].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        } else {
          ++failures[c];
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::vector<double> all;
  int failed = 0;
  for (int c = 0; c < clients; ++c) {
    all.insert(all.end(), times[c].begin(), times[c].end());
    failed += failures[c];
  }
  std::sort(all.begin(), all.end());
  // Runs only after all clients have joined, since it reads accepted without a lock of its own.
  const std::string order = sink.check(accepted);
  std::printf("%-22s %6zu posts in %.2f s: %8.0f posts/s; answer ms p50 %.2f p99 %.2f max %.2f; failed %d; events %s\n",
              mode, all.size(), seconds, static_cast<double>(all.size()) / seconds, percentile(all, 0.50),
              percentile(all, 0.99), all.empty() ? 0.0 : all.back(), failed,
              order.empty() ? "one per post, in order" : order.c_str());
  return order.empty() && failed == 0;
}

}  // namespace

int main() {
  std::random_device rd;
  HookStart started = start_hook_server(static_cast<std::uint16_t>(20000 + rd() % 10000), 200);
  if (!started.hook) {
    std::fprintf(stderr, "hook server: %s\n", started.error.c_str());
    return 1;
  }
  auto sink = std::make_shared<SequenceSink>();
  {
    // The posts name this tile in their path, so it is entered before the first run. The inner
    // block gives the lock back before the sink is attached.
    std::lock_guard lock(started.hook->tiles->mutex);
    started.hook->tiles->ids.insert(tile);
  }
  set_app_handle(*started.hook, sink);
  std::printf("hook endpoint on 127.0.0.1:%u, %d clients x %d posts\n", hook_port(*started.hook), clients,
              posts_per_client);
  bool ok = run("connection per post", false, hook_port(*started.hook), *sink);
  // run stands to the left of &&, so the second mode is measured even when the first one failed.
  ok = run("kept-alive connections", true, hook_port(*started.hook), *sink) && ok;
  return ok ? 0 : 1;
}
