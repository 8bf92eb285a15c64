/*
 * Holds the commands by name, turns their JSON arguments into typed values and sees that a
 * dispatched command's outcome reaches its reply function. `dispatch` looks a name up and takes
 * one of three ways: a deferred body gets the reply function itself, an event body runs at once on
 * the caller's thread, and a pool body runs on the executor's pool with its answer posted back to
 * main. Bodies read their arguments through `Args`, whose getters throw `ArgError` on a missing or
 * unfit value. That exception is caught here and becomes a failed reply.
 */
#include "lib/commands.h"

#include "lib/executor.h"

#include <cstdio>
#include <cstdlib>

namespace zk {
namespace {

// Describes a value for a complaint, as in "integer `70000`" or "a map".
std::string type_word(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + v.dump() + "`";
    // The replacing handler matters: by default `dump` throws on invalid UTF-8, and the complaint
    // itself would fail.
    case Json::value_t::string: return "string " + v.dump(-1, ' ', false, Json::error_handler_t::replace);
    case Json::value_t::array: return "a sequence";
    case Json::value_t::object: return "a map";
    default: return "a value";
  }
}

std::string unexpected(const Json& v, const char* expected) {
  return "invalid type: " + type_word(v) + ", expected " + expected;
}

// Reads an integer without fraction or exponent within [lo, hi]; `what` names the type.
template <typename T>
bool read_integer(const Json& v, T& out) {
  // Unsigned goes first, because `is_number_integer` is true for unsigned values too. For a u16,
  // 70000 is above 65535 and is refused before the cast could cut it to 4464.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    out = static_cast<T>(u);
    return true;
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      // The sign is tested before the cast: -1 would turn into the largest 64-bit value and pass
      // as a u64.
      if (s < 0) return false;
      if (static_cast<std::uint64_t>(s) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return false;
    } else {
      if (s < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          s > static_cast<std::int64_t>(std::numeric_limits<T>::max())) return false;
    }
    out = static_cast<T>(s);
    return true;
  }
  return false;
}

// Tells a number out of range from a value of another type: 70000 for a u16 is an "invalid value",
// while "7" or 1.5 is an "invalid type".
template <typename T>
std::string integer_complaint(const Json& v, const char* expected) {
  if (v.is_number_integer() || v.is_number_unsigned()) {
    return "invalid value: " + type_word(v) + ", expected " + expected;
  }
  return unexpected(v, expected);
}

}  // namespace

Args::Args(std::string_view command, const Json& object) : command_(command), object_(object) {}

// Arguments that are not an object count as lacking the key. A key that holds null is present, so
// it is the typed getter that complains. The reference points into the arguments and must not
// outlive them.
const Json& Args::require(const char* key) const {
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end()) return *it;
  }
  throw ArgError("command " + command_ + " missing required key " + key);
}

// Always throws. The getters rely on that and go on after the call as if the value were right.
void Args::invalid(const char* key, const std::string& complaint) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + complaint);
}

std::string Args::text(const char* key) const {
  const Json& v = require(key);
  if (!v.is_string()) invalid(key, unexpected(v, "a string"));
  return v.get<std::string>();
}

std::uint16_t Args::count16(const char* key) const {
  const Json& v = require(key);
  std::uint16_t out = 0;
  if (!read_integer(v, out)) invalid(key, integer_complaint<std::uint16_t>(v, "u16"));
  return out;
}

std::uint64_t Args::count64(const char* key) const {
  const Json& v = require(key);
  std::uint64_t out = 0;
  if (!read_integer(v, out)) invalid(key, integer_complaint<std::uint64_t>(v, "u64"));
  return out;
}

// One unfit item refuses the whole list; no partial list is returned.
std::vector<std::string> Args::texts(const char* key) const {
  const Json& v = require(key);
  if (!v.is_array()) invalid(key, unexpected(v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    if (!item.is_string()) invalid(key, unexpected(item, "a string"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

// Negative numbers are allowed, but 9223372036854775808, one above the i64 maximum, is refused.
std::vector<std::int64_t> Args::integers(const char* key) const {
  const Json& v = require(key);
  if (!v.is_array()) invalid(key, unexpected(v, "a sequence"));
  std::vector<std::int64_t> out;
  out.reserve(v.size());
  for (const Json& item : v) {
    std::int64_t n = 0;
    if (!read_integer(item, n)) invalid(key, integer_complaint<std::int64_t>(item, "i64"));
    out.push_back(n);
  }
  return out;
}

// The key must be there, though its value may be null; `json_or_null` accepts a missing key as
// well.
Json Args::any(const char* key) const { return require(key); }

Json Args::json_or_null(const char* key) const {
  if (object_.is_object()) {
    auto it = object_.find(key);
    if (it != object_.end()) return *it;
  }
  return nullptr;
}

// Missing and null both mean "not given", but a value of another type is an error and not taken as
// absent.
std::optional<bool> Args::optional_flag(const char* key) const {
  const Json v = json_or_null(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_boolean()) invalid(key, "expected a boolean");
  return v.get<bool>();
}

std::optional<std::string> Args::optional_text(const char* key) const {
  const Json v = json_or_null(key);
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) invalid(key, "expected a string");
  return v.get<std::string>();
}

// Fields are checked in the order they are read, so the first unfit one decides the complaint.
// Complaints name the outer `key`, and fields not read here are ignored.
SpawnArgs Args::spawn_args(const char* key) const {
  const Json& v = require(key);
  if (!v.is_object()) invalid(key, unexpected(v, "struct SpawnArgs"));
  // The return type is spelled out to hand back a reference into `v`; plain `auto` would copy the
  // field.
  auto field = [&](const char* name) -> const Json& {
    auto it = v.find(name);
    if (it == v.end()) invalid(key, std::string("missing field `") + name + "`");
    return *it;
  };
  auto text_field = [&](const char* name) {
    const Json& f = field(name);
    if (!f.is_string()) invalid(key, unexpected(f, "a string"));
    return f.get<std::string>();
  };
  auto count_field = [&](const char* name) {
    const Json& f = field(name);
    std::uint16_t out = 0;
    if (!read_integer(f, out)) invalid(key, integer_complaint<std::uint16_t>(f, "u16"));
    return out;
  };
  SpawnArgs a;
  a.id = text_field("id");
  a.program = text_field("program");
  const Json& args = field("args");
  if (!args.is_array()) invalid(key, unexpected(args, "a sequence"));
  for (const Json& item : args) {
    if (!item.is_string()) invalid(key, unexpected(item, "a string"));
    a.args.push_back(item.get<std::string>());
  }
  a.cwd = text_field("cwd");
  const Json& env = field("env");
  if (!env.is_array()) invalid(key, unexpected(env, "a sequence"));
  for (const Json& pair : env) {
    // Size and kind are checked before indexing, since `[]` past the end of a const array is
    // undefined. ["A", "1"] passes, ["A"] does not.
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      invalid(key, unexpected(pair, "a tuple of size 2"));
    }
    a.env.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  a.cols = count_field("cols");
  a.rows = count_field("rows");
  return a;
}

std::string not_found_text(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

namespace {

// Only `ArgError` becomes a reply here; another exception from the body goes on to the caller.
Reply run_on_main(const Command& command, const Json& args) {
  try {
    return command.body(Args(command.name, args));
  } catch (const ArgError& e) {
    return Reply::fail(e.what());
  }
}

}  // namespace

// The name is copied out first because the command is moved into the table, and the message below
// still needs it. A second registration ends the program instead of replacing the first.
void CommandTable::add(Command command) {
  auto name = command.name;
  auto [it, inserted] = commands_.emplace(name, std::make_shared<const Command>(std::move(command)));
  if (!inserted) {
    std::fprintf(stderr, "command %s registered twice\n", name.c_str());
    std::abort();
  }
}

void CommandTable::add_event(std::string name, std::function<Reply(const Args&)> body) {
  add(Command{std::move(name), Runs::event, std::move(body), {}, nullptr});
}

// Marked as an event command but with an empty `body`, so whoever runs commands must test
// `deferred` before calling `body`.
void CommandTable::add_deferred(std::string name, DeferredBody body) {
  add(Command{std::move(name), Runs::event, {}, std::move(body), nullptr});
}

// `fallback` is the answer given when the body throws something other than `ArgError`.
void CommandTable::add_pool(std::string name, Json fallback, std::function<Reply(const Args&)> body) {
  add(Command{std::move(name), Runs::pool, std::move(body), {}, std::move(fallback)});
}

// Gives an answer without waiting, or nullopt for an unknown, pool or deferred command. The body
// sees an empty object, so a command that requires a key yields a failed reply.
std::optional<Reply> CommandTable::answer_now(std::string_view name) const {
  auto it = commands_.find(name);
  if (it == commands_.end() || it->second->runs != Runs::event || it->second->deferred) return std::nullopt;
  return run_on_main(*it->second, Json::object());
}

bool CommandTable::has(std::string_view name) const { return commands_.find(name) != commands_.end(); }

std::optional<Runs> CommandTable::runs(std::string_view name) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return std::nullopt;
  return it->second->runs;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, command] : commands_) out.push_back(name);
  return out;
}

// On false the reply function was not called, and answering is left to the caller.
bool CommandTable::dispatch(std::string_view name, const Json& args, ReplyFn reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) return false;
  std::shared_ptr<const Command> command = it->second;
  if (command->deferred) {
    try {
      // Handed a copy, so that an argument it refuses is still answered here.
      command->deferred(Args(command->name, args), reply);
    } catch (const ArgError& e) {
      reply(Reply::fail(e.what()));
    }
    return true;
  }
  if (command->runs == Runs::event) {
    reply(run_on_main(*command, args));
    return true;
  }
  // The job may run after this call has returned, so it holds its own copies of the arguments and
  // the command pointer. It also uses `this`: the table must outlive its jobs.
  executor_.post_pool([this, command, args, reply = std::move(reply)]() mutable {
    Reply answer;
    try {
      answer = command->body(Args(command->name, args));
    } catch (const ArgError& e) {
      answer = Reply::fail(e.what());
    } catch (...) {
      // Nothing thrown by the body leaves the job, so the caller still gets a reply, in the form
      // chosen at registration.
      answer = Reply::of(command->fallback);
    }
    executor_.post_main([reply = std::move(reply), answer = std::move(answer)]() mutable {
      reply(std::move(answer));
    });
  });
  return true;
}

}  // namespace zk
