// The hook endpoint's connections as a state machine with neither sockets nor a clock of
// its own: told what bytes arrived, what went out and what time it is, it decides what
// each connection reads and answers, when it runs out of time, and which connection gives
// way when there are too many. Its owner moves the bytes and carries out the decisions
// (`Effects`).
#pragma once

#include "hook/hook_routes.h"
#include "hook/http_reader.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zk {

using HookClock = std::chrono::steady_clock;
using ConnectionKey = std::uint64_t;

struct HookPolicy {
  // Everything of one request (or the wait for the next one on a kept-alive connection)
  // must arrive within this time, however the client spreads its bytes.
  HookClock::duration request_time = std::chrono::seconds(5);
  // An answer that the client does not take within this time is dropped with its connection.
  HookClock::duration answer_time = std::chrono::seconds(5);
  // After a last answer the connection is read off a little longer, so that the client gets
  // to read the answer rather than a reset for what it was still sending.
  HookClock::duration closing_time = std::chrono::seconds(1);
  std::size_t closing_read_bytes = 1 << 20;
  // At this many connections, a new one takes the place of the oldest idle one, or else of
  // the one whose request has taken longest so far.
  std::size_t max_connections = 256;
  // While no descriptor could be had for a new connection, accepting is tried again this often.
  HookClock::duration accept_retry = std::chrono::milliseconds(50);
  HttpLimits http;
};

// A request read whole: for the hook thread, or (a /ping) to be answered at once.
struct HookCall {
  ConnectionKey connection;
  HttpRequest request;
};

class HookConnections {
 public:
  enum class Stage {
    reading,  // a request is arriving, or a kept-alive connection waits for its next one
    waiting,  // the request is whole and waits for its answer
    writing,  // the answer is going out
    closing,  // the last answer is out and the write side shut: what still comes is read off
  };

  // What the owner's socket is to be watched for.
  struct Interest {
    bool read = false;
    bool write = false;
    bool operator==(const Interest&) const = default;
  };

  // What the owner is to do, gathered since it last took them.
  struct Effects {
    std::vector<HookCall> calls;          // in the order the requests were completed
    std::vector<ConnectionKey> writes;    // have bytes to send (`unsent`)
    std::vector<ConnectionKey> shut;      // the last answer is out: shut the write side
    std::vector<ConnectionKey> closed;    // dropped: close the socket
    std::vector<ConnectionKey> changed;   // `interest` may have changed
    std::optional<bool> accepting;        // stop (false) or start again (true) accepting

    bool empty() const {
      return calls.empty() && writes.empty() && shut.empty() && closed.empty() && changed.empty() && !accepting;
    }
    void clear() {
      calls.clear();
      writes.clear();
      shut.clear();
      closed.clear();
      changed.clear();
      accepting.reset();
    }
  };

  explicit HookConnections(std::shared_ptr<ByteBudget> budget, HookPolicy policy = {});

  // A new connection (of the wall's own user). At the limit it takes the place of one that
  // can give way; false when none can: then it is to be closed unread.
  bool open(ConnectionKey key, HookClock::time_point now);
  // The system had no descriptor for a new connection: one connection gives way so that
  // accepting can go on (true), or, when none can, accepting pauses for a while.
  bool out_of_descriptors(HookClock::time_point now);

  // Bytes read from the connection.
  void received(ConnectionKey key, std::string_view bytes, HookClock::time_point now);
  // The connection's input ended, or reading it failed.
  void ended(ConnectionKey key, HookClock::time_point now);
  // An error or hang-up reported while the connection is not read (its answer is awaited).
  void hung_up(ConnectionKey key);

  // The bytes still to send, and how many of them went out.
  std::string_view unsent(ConnectionKey key) const;
  void sent(ConnectionKey key, std::size_t count, HookClock::time_point now);
  // Writing failed: the connection is dropped.
  void write_failed(ConnectionKey key);

  // The answer to a request that `calls` handed out.
  void answer(ConnectionKey key, const HookAnswer& answer, bool head_only, HookClock::time_point now);

  // Takes the next request that arrived with an earlier one on a kept-alive connection;
  // false when there is none. Kept apart from `sent`, so that a long run of pipelined
  // requests is a loop of the owner's and not a recursion.
  bool read_unread(HookClock::time_point now);

  // Ends what has run out of time at `now`, and lets accepting start again when its pause is over.
  void expire(HookClock::time_point now);
  // When `expire` next has something to do; max() when nothing is timed.
  HookClock::time_point next_deadline() const;

  // Moves what was decided into `into` (emptied first; its room is used again).
  void take_effects(Effects& into) {
    into.clear();
    std::swap(into, effects_);
  }

  bool has(ConnectionKey key) const { return connections_.count(key) != 0; }
  std::size_t size() const { return connections_.size(); }
  std::optional<Stage> stage(ConnectionKey key) const;
  Interest interest(ConnectionKey key) const;
  bool wants_read(ConnectionKey key) const { return interest(key).read; }

 private:
  struct Connection {
    explicit Connection(const HttpLimits& limits, std::shared_ptr<ByteBudget> budget) : reader(limits, std::move(budget)) {}
    HttpReader reader;
    Stage stage = Stage::reading;
    HookClock::time_point since;  // when the present stage (or the wait for the next request) began
    std::string unread;           // bytes of the next request, read with the last one
    std::string out;
    std::size_t sent = 0;
    std::size_t discarded = 0;    // bytes read off while closing
    bool continue_sent = false;
    bool close_after = false;
    bool gone = false;            // the peer went away while its request was being answered
    bool answered = false;        // at least one answer went out: now reading means idle
  };

  Connection* find(ConnectionKey key);
  const Connection* find(ConnectionKey key) const;
  HookClock::time_point deadline_of(const Connection& c) const;
  void take(ConnectionKey key, Connection& c, std::string_view bytes, HookClock::time_point now);
  void complete(ConnectionKey key, Connection& c);
  void refuse(ConnectionKey key, Connection& c, int status, HookClock::time_point now);
  void next_request(ConnectionKey key, Connection& c, HookClock::time_point now);
  bool shed_one();
  void drop(ConnectionKey key);

  HookPolicy policy_;
  std::shared_ptr<ByteBudget> budget_;
  // Ordered by key, which is the order of arrival: shedding between equals is predictable.
  std::map<ConnectionKey, Connection> connections_;
  std::deque<ConnectionKey> ready_;  // connections with a next request read already
  std::optional<HookClock::time_point> paused_at_;  // accepting paused for want of descriptors
  Effects effects_;
};

}  // namespace zk
