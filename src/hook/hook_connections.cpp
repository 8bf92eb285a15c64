#include "hook/hook_connections.h"

#include "lib/json.h"

#include <algorithm>

namespace zk {
namespace {

const char* reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

// json_reply: the status, the value as compact JSON and its content type.
std::string json_reply(const HookAnswer& answer, bool head_only, bool close) {
  const std::string body = to_compact(answer.body);
  std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_of(answer.status) +
                    "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  if (!head_only) out += body;
  return out;
}

// The answer to a request that could not be read; the connection ends after it.
std::string refusal(int status) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

}  // namespace

HookConnections::HookConnections(std::shared_ptr<ByteBudget> budget, HookPolicy policy)
    : policy_(policy), budget_(std::move(budget)) {}

HookConnections::Connection* HookConnections::find(ConnectionKey key) {
  auto it = connections_.find(key);
  return it == connections_.end() ? nullptr : &it->second;
}

const HookConnections::Connection* HookConnections::find(ConnectionKey key) const {
  auto it = connections_.find(key);
  return it == connections_.end() ? nullptr : &it->second;
}

std::optional<HookConnections::Stage> HookConnections::stage(ConnectionKey key) const {
  const Connection* c = find(key);
  return c ? std::optional(c->stage) : std::nullopt;
}

// Reading wants input, unless bytes read already wait to be taken first; an answer on its
// way wants room to write.
HookConnections::Interest HookConnections::interest(ConnectionKey key) const {
  const Connection* c = find(key);
  if (!c) return {};
  return Interest{(c->stage == Stage::reading && c->unread.empty()) || c->stage == Stage::closing, c->sent < c->out.size()};
}

bool HookConnections::open(ConnectionKey key, HookClock::time_point now) {
  if (connections_.size() >= policy_.max_connections && !shed_one()) return false;
  Connection& c = connections_.try_emplace(key, policy_.http, budget_).first->second;
  c.since = now;
  effects_.changed.push_back(key);
  return true;
}

bool HookConnections::out_of_descriptors(HookClock::time_point now) {
  if (shed_one()) return true;
  paused_at_ = now;
  effects_.accepting = false;
  return false;
}

// Ends the oldest idle connection, else the reading one whose request began longest ago.
// Connections whose request is complete are never shed. False when none could go.
bool HookConnections::shed_one() {
  const ConnectionKey* victim = nullptr;
  bool victim_idle = false;
  HookClock::time_point victim_since{};
  for (const auto& [key, c] : connections_) {
    if (c.stage != Stage::reading && c.stage != Stage::closing) continue;
    // A new connection whose request has not arrived yet counts as a slow one, not an idle one.
    const bool idle = c.stage == Stage::closing || (c.answered && !c.reader.started() && c.unread.empty());
    if (!victim || (idle && !victim_idle) || (idle == victim_idle && c.since < victim_since)) {
      victim = &key;
      victim_idle = idle;
      victim_since = c.since;
    }
  }
  if (!victim) return false;
  drop(*victim);
  return true;
}

void HookConnections::drop(ConnectionKey key) {
  if (connections_.erase(key) != 0) effects_.closed.push_back(key);
}

void HookConnections::received(ConnectionKey key, std::string_view bytes, HookClock::time_point now) {
  Connection* c = find(key);
  if (!c || bytes.empty()) return;
  switch (c->stage) {
    case Stage::closing:
      if ((c->discarded += bytes.size()) > policy_.closing_read_bytes) drop(key);
      return;
    case Stage::reading:
      if (c->unread.empty()) {
        take(key, *c, bytes, now);
        return;
      }
      break;
    case Stage::waiting:
    case Stage::writing:
      break;
  }
  // Bytes behind others not yet taken keep their place after them.
  c->unread.append(bytes);
  if (c->stage == Stage::reading) ready_.push_back(key);
  effects_.changed.push_back(key);
}

void HookConnections::ended(ConnectionKey key, HookClock::time_point) {
  Connection* c = find(key);
  if (!c) return;
  if (c->stage == Stage::waiting) {
    c->gone = true;
    return;
  }
  // The end of the connection, or a failed read: a body cut short still counts.
  if (c->stage == Stage::reading && c->reader.cut_short()) {
    c->close_after = true;
    complete(key, *c);
    return;
  }
  drop(key);
}

void HookConnections::hung_up(ConnectionKey key) {
  Connection* c = find(key);
  if (c && c->stage == Stage::waiting) c->gone = true;
}

// Feeds bytes to the request being read.
void HookConnections::take(ConnectionKey key, Connection& c, std::string_view bytes, HookClock::time_point now) {
  switch (c.reader.consume(bytes)) {
    case HttpReader::Status::more:
      if (c.reader.head_read() && c.reader.request().expects_continue && !c.continue_sent) {
        c.continue_sent = true;
        c.out += "HTTP/1.1 100 Continue\r\n\r\n";
        effects_.writes.push_back(key);
        effects_.changed.push_back(key);
      }
      return;
    case HttpReader::Status::complete:
      c.unread.append(bytes);
      complete(key, c);
      return;
    case HttpReader::Status::too_large: refuse(key, c, 431, now); return;
    case HttpReader::Status::bad_version: refuse(key, c, 505, now); return;
    case HttpReader::Status::bad_request: refuse(key, c, 400, now); return;
  }
}

void HookConnections::refuse(ConnectionKey key, Connection& c, int status, HookClock::time_point now) {
  c.stage = Stage::writing;
  c.close_after = true;
  c.unread.clear();
  c.out += refusal(status);
  c.since = now;
  effects_.writes.push_back(key);
  effects_.changed.push_back(key);
}

void HookConnections::complete(ConnectionKey key, Connection& c) {
  HttpRequest& request = c.reader.request();
  if (!request.keep_alive) c.close_after = true;
  c.stage = Stage::waiting;
  effects_.calls.push_back(HookCall{key, std::move(request)});
  effects_.changed.push_back(key);
}

void HookConnections::answer(ConnectionKey key, const HookAnswer& answer, bool head_only, HookClock::time_point now) {
  Connection* c = find(key);
  if (!c || c->stage != Stage::waiting) return;
  if (c->gone) {
    drop(key);
    return;
  }
  c->stage = Stage::writing;
  c->since = now;
  c->out += json_reply(answer, head_only, c->close_after);
  effects_.writes.push_back(key);
  effects_.changed.push_back(key);
}

std::string_view HookConnections::unsent(ConnectionKey key) const {
  const Connection* c = find(key);
  return c ? std::string_view(c->out).substr(c->sent) : std::string_view();
}

// Once an answer is out, the connection closes or reads on.
void HookConnections::sent(ConnectionKey key, std::size_t count, HookClock::time_point now) {
  Connection* c = find(key);
  if (!c || count == 0) return;
  c->sent = std::min(c->out.size(), c->sent + count);
  effects_.changed.push_back(key);
  if (c->sent < c->out.size()) return;
  c->out.clear();
  c->sent = 0;
  if (c->stage != Stage::writing) return;
  if (c->close_after) {
    c->stage = Stage::closing;
    c->since = now;
    c->unread.clear();
    effects_.shut.push_back(key);
    return;
  }
  next_request(key, *c, now);
}

void HookConnections::write_failed(ConnectionKey key) { drop(key); }

// A kept-alive connection waits for its next request, which may have arrived already.
void HookConnections::next_request(ConnectionKey key, Connection& c, HookClock::time_point now) {
  c.answered = true;
  c.stage = Stage::reading;
  c.since = now;
  c.continue_sent = false;
  c.reader.reset();
  if (!c.unread.empty()) ready_.push_back(key);
}

bool HookConnections::read_unread(HookClock::time_point now) {
  while (!ready_.empty()) {
    const ConnectionKey key = ready_.front();
    ready_.pop_front();
    Connection* c = find(key);
    if (!c || c->stage != Stage::reading || c->unread.empty()) continue;
    const std::string bytes = std::exchange(c->unread, {});
    effects_.changed.push_back(key);
    take(key, *c, bytes, now);
    return true;
  }
  return false;
}

// When the connection runs out of time in its present stage; max() while it waits for
// its answer, which has no limit.
HookClock::time_point HookConnections::deadline_of(const Connection& c) const {
  switch (c.stage) {
    case Stage::reading: return c.since + policy_.request_time;
    case Stage::writing: return c.since + policy_.answer_time;
    case Stage::closing: return c.since + policy_.closing_time;
    case Stage::waiting: break;
  }
  return HookClock::time_point::max();
}

HookClock::time_point HookConnections::next_deadline() const {
  HookClock::time_point next = paused_at_ ? *paused_at_ + policy_.accept_retry : HookClock::time_point::max();
  for (const auto& [key, c] : connections_) next = std::min(next, deadline_of(c));
  return next;
}

void HookConnections::expire(HookClock::time_point now) {
  if (paused_at_ && now >= *paused_at_ + policy_.accept_retry) {
    paused_at_.reset();
    effects_.accepting = true;
  }
  std::vector<ConnectionKey> late;
  for (const auto& [key, c] : connections_) {
    if (now >= deadline_of(c)) late.push_back(key);
  }
  for (ConnectionKey key : late) {
    Connection* c = find(key);
    if (!c) continue;
    // Out of time inside a body counts as a read that failed there: what came is served.
    if (c->stage == Stage::reading && c->reader.cut_short()) {
      c->close_after = true;
      complete(key, *c);
    } else {
      drop(key);
    }
  }
}

}  // namespace zk
