// The command table: every host command the page can call, with its argument readers.
//
// A subsystem registers its commands with `CommandTable::add`. A body reads all of its
// arguments through `Args` before it does anything else; a reader that refuses throws
// `ArgError`, which the dispatcher turns into the refusal text without running the rest.
#pragma once

#include "lib/json.h"
#include "lib/result.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zk {

class Executor;

// One answer to a call: a JSON value, or an error text that rejects the call.
struct Reply {
  bool ok = true;
  Json value;         // when ok
  std::string error;  // when not ok

  static Reply of(Json v) { return Reply{true, std::move(v), {}}; }
  static Reply fail(std::string text) { return Reply{false, nullptr, std::move(text)}; }
  // The answer to a body's result: its value (null for none) or its error text.
  static Reply from(const Result<void>& r) { return r ? of(nullptr) : fail(r.error()); }
  template <class T>
  static Reply from(Result<T> r) {
    return r ? of(Json(std::move(r).value())) : fail(r.error());
  }
};

// Answers a call; called exactly once per call, on the main thread.
using ReplyFn = std::function<void(Reply)>;

class ArgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one argument of `pty_spawn`.
struct SpawnArgs {
  std::string id;
  std::string program;
  std::vector<std::string> args;
  std::string cwd;
  std::vector<std::pair<std::string, std::string>> env;
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
};

// Reads the arguments of one call by key, refusing missing keys and ill-typed values.
class Args {
 public:
  Args(std::string_view command, const Json& object);

  std::string text(const char* key) const;
  std::uint16_t count16(const char* key) const;
  std::uint64_t count64(const char* key) const;
  std::vector<std::string> texts(const char* key) const;
  std::vector<std::int64_t> integers(const char* key) const;
  Json any(const char* key) const;
  Json json_or_null(const char* key) const;  // a missing key reads as null
  // Optional keys: missing or null reads as nullopt; a value of another type is refused.
  std::optional<bool> optional_flag(const char* key) const;
  std::optional<std::string> optional_text(const char* key) const;
  SpawnArgs spawn_args(const char* key) const;

 private:
  const Json& require(const char* key) const;
  [[noreturn]] void invalid(const char* key, const std::string& complaint) const;

  std::string command_;
  const Json& object_;
};

enum class Runs { event, pool };

// A body that answers later, on the main thread, through the reply it is handed (a dialog,
// a launch, work it hands to the pool itself). It reads its arguments before anything else.
using DeferredBody = std::function<void(const Args&, ReplyFn)>;

struct Command {
  std::string name;
  Runs runs = Runs::event;
  std::function<Reply(const Args&)> body;
  DeferredBody deferred;  // instead of `body`, for an event command that answers later
  // Pool commands answer this when the body ends abnormally (throws).
  Json fallback;
};

class CommandTable {
 public:
  explicit CommandTable(Executor& executor) : executor_(executor) {}

  // Registers a command; a second registration under the same name is a programming error.
  void add(Command command);
  void add_event(std::string name, std::function<Reply(const Args&)> body);
  void add_pool(std::string name, Json fallback, std::function<Reply(const Args&)> body);
  void add_deferred(std::string name, DeferredBody body);

  // Matches the name exactly. False when no command has that name (the call is left
  // untouched); otherwise true, and `reply` is called exactly once, on the main thread.
  bool dispatch(std::string_view name, const Json& args, ReplyFn reply) const;
  // The answer of a main-thread command called without arguments, here and now; nullopt
  // for a pool command or a name that no command has.
  std::optional<Reply> answer_now(std::string_view name) const;

  bool has(std::string_view name) const;
  // Where the command of that name runs; nullopt when no command has it.
  std::optional<Runs> runs(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  Executor& executor_;
  std::map<std::string, std::shared_ptr<const Command>, std::less<>> commands_;
};

// The refusal text for a name that no command has.
std::string not_found_text(std::string_view name);

}  // namespace zk
