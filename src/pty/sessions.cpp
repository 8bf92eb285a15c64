#include "pty/sessions.h"

#include <chrono>
#include <vector>

#include "pty/flow.h"
#include "pty/input.h"

namespace zk {

Session::Session() = default;

Session::~Session() {
  // The writer stops at once, whatever it still had to write.
  if (input) input->close();
}

Sessions::Sessions() = default;
Sessions::~Sessions() = default;

void Sessions::insert(const std::string& id, std::unique_ptr<Session> session) {
  std::lock_guard lock(mutex_);
  // Assigning drops a session stored under the same id, which hangs it up.
  map_[id] = std::move(session);
}

namespace {

const char* const no_tile = "no tile";

Result<void> done_unless(std::optional<std::string> error) {
  if (error) return fail(std::move(*error));
  return {};
}

}  // namespace

Result<void> Sessions::write(const std::string& id, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(id);
  if (it == map_.end()) return fail(no_tile);
  return it->second->input->push(bytes);
}

Result<void> Sessions::resize(const std::string& id, platform::TermSize size) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(id);
  if (it == map_.end()) return fail(no_tile);
  return done_unless(it->second->master->resize(size));
}

namespace {

// Dropping the master hangs the session up; its reader kills the process after the grace.
void hang_up_and_release(std::unique_ptr<Session> session) {
  if (session->input) session->input->close();
  session->master.reset();
  session->child.reset();
}

}  // namespace

bool Sessions::kill(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(id);
  if (it == map_.end()) return false;
  std::unique_ptr<Session> session = std::move(it->second);
  map_.erase(it);
  hang_up_and_release(std::move(session));
  return true;
}

void Sessions::kill_all() {
  std::vector<std::unique_ptr<platform::PtyChild>> children;
  {
    std::lock_guard lock(mutex_);
    auto taken = std::move(map_);
    map_.clear();
    for (auto& [id, session] : taken) {
      if (session->input) session->input->close();
      session->master.reset();
      children.push_back(std::move(session->child));
    }
  }
  // The readers would kill what is left after the grace, but the host ends before that.
  const auto kill_at = std::chrono::steady_clock::now() + platform::hang_up_grace;
  for (const auto& child : children) {
    if (!child->wait_ended(kill_at)) child->kill();
  }
}

bool Sessions::acknowledge(const std::string& id, std::size_t units) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(id);
  if (it == map_.end()) return false;
  if (it->second->flow) it->second->flow->acknowledged(units);
  return true;
}

void Sessions::release_flows() {
  std::lock_guard lock(mutex_);
  for (auto& [id, session] : map_) {
    if (session->flow) session->flow->release();
  }
}

std::vector<std::string> Sessions::ids() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [id, session] : map_) out.push_back(id);
  return out;
}

Result<void> Sessions::attach(const std::string& id, platform::TermSize size,
                              const std::function<void(const std::string& recent, bool ended)>& replay) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(id);
  if (it == map_.end()) return fail(no_tile);
  if (it->second->flow) it->second->flow->attach(replay);
  return done_unless(it->second->master->resize(size));
}

void kill_all_sessions(Sessions& sessions) { sessions.kill_all(); }

void page_started(Sessions& sessions) { sessions.release_flows(); }

}  // namespace zk
