// The window-free start-up and shut-down steps, on real ports and real files.
#include "app/host.h"
#include "config/context.h"
#include "lib/commands.h"
#include "lib/log.h"
#include "lib/state_store.h"
#include "shell/assets.h"
#include "shell/main_loop.h"
#include "shell/painting.h"
#include "shell/shell.h"
#include "support/test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

namespace zk {
namespace {

// Holds loopback listeners on a run of ports that this test found free.
class PortBlock {
 public:
  // Holds either the whole run of `count` consecutive ports or nothing: a run that breaks part way
  // is closed again and the next base is tried. After 200 misses fds_ stays empty, so callers
  // check ok() before they use first() or release().
  explicit PortBlock(unsigned count) {
    // Spread the search by process so that parallel suites rarely meet.
    for (unsigned attempt = 0; attempt < 200 && fds_.empty(); ++attempt) {
      // The base lies in 20000..49999, so base + i fits 16 bits for the small counts used here.
      // Process 1000 starts at 20000 + 37000 % 30000 = 27000, and its next attempt is 27101.
      const auto base = static_cast<std::uint16_t>(20000 + ((::getpid() * 37u + attempt * 101u) % 30000u));
      std::vector<int> held;
      for (unsigned i = 0; i < count; ++i) {
        const int fd = listen_on(static_cast<std::uint16_t>(base + i));
        // One taken port spoils the run, since the ports must be consecutive; the short `held`
        // then fails the size check below.
        if (fd < 0) break;
        held.push_back(fd);
      }
      if (held.size() == count) {
        first_ = base;
        fds_ = held;
      } else {
        for (int fd : held) ::close(fd);
      }
    }
  }
  ~PortBlock() {
    for (int fd : fds_) {
      // A released port's entry is -1. Closing its old number again could hit a descriptor that
      // the host has opened since.
      if (fd >= 0) ::close(fd);
    }
  }
  std::uint16_t first() const { return first_; }
  bool ok() const { return !fds_.empty(); }
  // Lets the port go, for the host to bind.
  void release(unsigned index) {
    ::close(fds_[index]);
    // The slot stays, so index i keeps meaning port first_ + i for the others.
    fds_[index] = -1;
  }

  // Returns a listening descriptor that the caller owns, or -1 with nothing left open.
  static int listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // as the host binds
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening matters as much as binding: Linux lets two SO_REUSEADDR sockets bind the same port
    // while neither listens, so a socket that is only bound would not keep the host off the port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

 private:
  // Meaningful only while ok() holds; 0 when no run was found.
  std::uint16_t first_ = 0;
  // Owned descriptors, one per port in order, -1 once released. Empty means that no run was found.
  std::vector<int> fds_;
};

// Reads the log afresh at each call and gives one entry per line in file order, without the time,
// so that tests can compare whole texts.
std::vector<std::string> log_texts() {
  std::vector<std::string> out;
  std::istringstream in(test::read_file(log_file_path()));
  for (std::string line; std::getline(in, line);) {
    // The time and its trailing space take 10 + 1 + 8 + 1 = 20 characters. A line no longer than
    // that is kept whole.
    out.push_back(line.size() > 20 ? line.substr(20) : line);  // drop "YYYY-MM-DD HH:MM:SS "
  }
  return out;
}

// Adds nothing of its own: the tests find their files through the `config` and `tmp` paths of
// TempHome.
class StartupTest : public test::TempHome {};

// Of the three ports offered only the first is taken, so the host has to step over exactly one:
// offered 27000 to 27002, it must settle on 27001.
TEST_F(StartupTest, BindsTheFirstFreePortAndLogsItAfterTheStateLoad) {
  PortBlock ports(3);
  ASSERT_TRUE(ports.ok());
  ports.release(1);  // the first port stays taken by someone else
  ports.release(2);
  test::write_file(config + "/zelkwall/state.json", "[1, 2]");  // not an object: set aside

  HostStart start = start_host(ports.first(), 3);
  ASSERT_TRUE(start.error.empty()) << start.error;
  const auto expected = static_cast<std::uint16_t>(ports.first() + 1);
  EXPECT_EQ(start.port, expected);
  ASSERT_TRUE(start.app.store && start.app.hook);

  const auto lines = log_texts();
  // Exactly two lines, in this order: the complaint about the record comes from loading it, so the
  // load went before the start line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("state.json failed to decode")) << lines[0];
  EXPECT_EQ(lines[1], "--- run start, hook port " + std::to_string(expected));
  // The refused array leaves an empty object as the record, not null and not the array.
  EXPECT_EQ(start.app.store->get(), Json::object());

  test::TestExecutor executor;
  CommandTable table(executor);
  auto sink = std::make_shared<test::RecordingSink>();
  register_host_commands(table, start.app, sink);
  // The command must answer the port that was really bound, not the first one asked for. The
  // argument it does not know has to be ignored.
  EXPECT_EQ(test::call(table, executor, "hook_port", Json{{"unused", 1}}).value, expected);
}

// All three ports stay held for the whole test, so each one the host may try is refused and
// start_host has to return an error in place of a running host.
TEST_F(StartupTest, NoFreePortStopsBeforeTheStartLine) {
  PortBlock ports(3);
  ASSERT_TRUE(ports.ok());
  test::write_file(config + "/zelkwall/state.json", "{not json");

  HostStart start = start_host(ports.first(), 3);
  EXPECT_TRUE(start.error.starts_with("hook server: ")) << start.error;
  // The prefix alone would satisfy the check above, so the length shows that a reason follows it.
  EXPECT_GT(start.error.size(), std::string("hook server: ").size()) << "the error says why";
  const auto lines = log_texts();
  ASSERT_EQ(lines.size(), 1u);  // the state was loaded (and set aside) first
  EXPECT_TRUE(lines[0].starts_with("state.json failed to decode"));
}

// The command table as the program assembles it (the host's commands and the shell's
// services, on a free hook port), and the contract it is held to.
struct WholeTable {
  // The order of the members counts. They are built from top to bottom, so `executor` exists
  // before the table that takes it, and they are destroyed from bottom to top, so the shell goes
  // before the table and the executor it was given.
  PortBlock ports{1};
  HostStart start;
  test::TestExecutor executor;
  CommandTable table{executor};
  std::shared_ptr<test::RecordingSink> events = std::make_shared<test::RecordingSink>();
  std::unique_ptr<shell::Shell> shell;
  // Read from the source tree. Text that does not parse becomes a null value, which started()
  // refuses because it is not an object.
  Json contract = parse_json(test::read_file(ZELKWALL_SOURCE_DIR "/src/contract.json")).value_or(Json());

  // A constructor cannot use the ASSERT macros, so each step that fails returns early and leaves
  // `shell` null. Tests must check started() before they use the table.
  WholeTable() {
    if (!ports.ok()) return;
    // The range given to start_host has a single port, so it must be free by then: there is no
    // second one to fall back on.
    ports.release(0);
    start = start_host(ports.first(), 1);
    if (!start.error.empty()) return;
    register_host_commands(table, start.app, events);
    // Made after the host has started and registered its commands, so a non-null pointer also says
    // that those steps worked.
    shell = std::make_unique<shell::Shell>(config::build_context(shell::embedded_assets()), table, executor,
                                           std::make_shared<shell::PageEvents>(), shell::ShellHooks{});
    shell->register_services(table);
    shell::register_term_renderer(table, shell::Painting{});
  }
  bool started() const { return shell != nullptr && contract.is_object(); }
};

// A value that each argument reader of the contract takes, and one it refuses.
Json accepted(const std::string& type) {
  // These values only have to get past the reader, so that the next argument's reader is reached.
  // They are the plainest ones of their type: empty, zero, false or null.
  if (type == "text" || type == "text?") return "";
  if (type == "count16" || type == "count64") return 0;
  if (type == "texts" || type == "integers") return Json::array();
  // All the fields are given, since a record with one missing could be refused for that reason and
  // hide the argument under test.
  if (type == "SpawnArgs") {
    return Json{{"id", ""}, {"program", ""}, {"args", Json::array()}, {"cwd", ""}, {"env", Json::array()}, {"cols", 0},
                {"rows", 0}};
  }
  if (type == "bool?") return false;
  if (type == "json_or_null") return nullptr;
  return Json::object();  // any
}

// An empty result means that no value is wrong for the type, and the caller then skips the check
// for ill-typed values.
std::optional<Json> refused(const std::string& type) {
  if (type == "text" || type == "text?" || type == "bool?") return 5;
  // Above 65535, the largest number that 16 bits hold, so a reader that cut it down silently would
  // be noticed.
  if (type == "count16") return 70000;
  // A number, but not a whole one: the reader must refuse it and not round it.
  if (type == "count64") return 2.5;
  // The first item is right and the second wrong, so a reader that looks only at the first item
  // fails the test.
  if (type == "texts") return Json::array({"a", 1});
  if (type == "integers") return Json::array({"a"});
  if (type == "SpawnArgs") return "a";
  return std::nullopt;  // any and json_or_null take every value
}

// Walks through each command's arguments and stops the call at each in turn. For keys a and b,
// both required, the calls are {a: bad}, {}, {a: good, b: bad} and {a: good}. No call has every
// argument right, so no command's body is meant to run, which is why even commands with lasting
// effects can be tested here.
TEST_F(StartupTest, TheCommandTableIsTheContractsWithItsThreadsAndArguments) {
  WholeTable whole;
  ASSERT_TRUE(whole.started()) << whole.start.error;
  CommandTable& table = whole.table;
  test::TestExecutor& executor = whole.executor;
  const Json& commands = whole.contract["commands"];
  std::vector<std::string> declared;
  for (const auto& [name, command] : commands.items()) declared.push_back(name);
  // Both lists are compared item by item, so a missing command, an extra one or a different order
  // all fail.
  EXPECT_EQ(table.names(), declared) << "the host registers exactly the contract's commands";
  EXPECT_TRUE(whole.contract["events"].contains(save_status_event));

  for (const auto& [name, command] : commands.items()) {
    SCOPED_TRACE(name);
    const std::optional<Runs> runs = table.runs(name);
    // A name without an entry has already failed the comparison above; going on would read an
    // empty optional.
    if (!runs) continue;
    EXPECT_EQ(*runs == Runs::pool ? "pool" : "event", command["thread"].get<std::string>());
    // Each argument is read in the contract's order, with the contract's reader: the call
    // is refused at the first key missing or ill-typed, before the body does anything.
    Json given = Json::object();
    // Each argument is a pair of key and type name, listed in the order in which the command reads
    // them.
    for (const Json& arg : command["args"]) {
      const std::string key = arg[0].get<std::string>();
      const std::string type = arg[1].get<std::string>();
      SCOPED_TRACE(key);
      if (const auto bad = refused(type)) {
        // A copy, so that the bad value does not stay in `given` for the arguments that follow.
        Json args = given;
        args[key] = *bad;
        const Reply r = test::call(table, executor, name, args);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.starts_with("invalid args `" + key + "` for command `" + name + "`: ")) << r.error;
      }
      // Types with a trailing "?" and json_or_null may be left out, so there is no missing-key
      // error to expect for them.
      if (type != "json_or_null" && !type.ends_with("?")) {
        const Reply r = test::call(table, executor, name, given);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "command " + name + " missing required key " + key);
      }
      // Set only after both refusals were checked: from here on this key is good and the next one
      // is the first that can fail.
      given[key] = accepted(type);
    }
  }
}

// Whether `v` has the shape that the contract writes as a TypeScript type: primitives,
// `T[]`, tuples, `A | B`, `Record<string, unknown>` and the contract's own records.
bool has_shape(const Json& v, std::string_view type, const Json& records);

// Cuts only outside brackets: at ',' the text "Record<string, unknown>, string" gives two parts,
// not three, because the first comma lies at depth 1. The parts are views into `text`, which must
// outlive them.
std::vector<std::string_view> split_top(std::string_view text, char sep) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '[' || c == '<') ++depth;
    if (c == ']' || c == '>') --depth;
    if (c == sep && depth == 0) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // What follows the last separator. Text without a separator comes back whole, so there is at
  // least one part.
  parts.push_back(text.substr(start));
  for (auto& p : parts) {
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
  }
  return parts;
}

// Checks one alternative, with no '|' at its top level. Items and fields go back through
// has_shape, because each of them may be a union again.
bool has_one_shape(const Json& v, std::string_view type, const Json& records) {
  if (type == "unknown") return true;
  if (type == "null") return v.is_null();
  if (type == "string") return v.is_string();
  if (type == "number") return v.is_number();
  if (type == "boolean") return v.is_boolean();
  if (type == "Record<string, unknown>") return v.is_object();
  // Must be tried before the tuple: "[string, number][]" also starts with a bracket, but is a list
  // of pairs. An empty array passes whatever its item type is.
  if (type.ends_with("[]")) {
    if (!v.is_array()) return false;
    const std::string_view item = type.substr(0, type.size() - 2);
    return std::all_of(v.begin(), v.end(), [&](const Json& e) { return has_shape(e, item, records); });
  }
  if (type.starts_with("[")) {
    // Without its outer brackets "[string[], string[]]" becomes "string[], string[]", which splits
    // into two items. The value must have exactly as many.
    const auto items = split_top(type.substr(1, type.size() - 2), ',');
    if (!v.is_array() || v.size() != items.size()) return false;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!has_shape(v[i], items[i], records)) return false;
    }
    return true;
  }
  // What is left has to be the name of a record. A name that the contract does not define fits no
  // value, so a misspelt type shows up as a failed check.
  const auto record = records.find(std::string(type));
  if (record == records.end() || !v.is_object()) return false;
  // The contract writes a record either as the bare list of its fields or as an object that holds
  // the list under "fields".
  const Json& fields = record->is_array() ? *record : (*record)["fields"];
  std::size_t present = 0;
  for (const Json& field : fields) {
    std::string key = field[0].get<std::string>();
    // The mark belongs to the field's name in the contract, not to the key in the value, so it is
    // cut off before the lookup. An optional field may be absent, but when present it must still
    // fit its type.
    const bool optional = key.ends_with("?");
    if (optional) key.pop_back();
    if (!v.contains(key)) {
      if (!optional) return false;
      continue;
    }
    ++present;
    if (!has_shape(v[key], field[1].get<std::string>(), records)) return false;
  }
  // `present` counts the named keys that were found. With three of them and one stray key it is 3
  // against a size of 4, so the value is refused.
  return present == v.size();  // no key the contract does not name
}

// A value fits a union when it fits at least one part: null against "string | null" fails the
// first and passes the second. A type without '|' is simply its own only part.
bool has_shape(const Json& v, std::string_view type, const Json& records) {
  const auto alternatives = split_top(type, '|');
  return std::any_of(alternatives.begin(), alternatives.end(),
                     [&](std::string_view t) { return has_one_shape(v, t, records); });
}

TEST_F(StartupTest, AnswersHaveTheContractsShapes) {
  WholeTable whole;
  ASSERT_TRUE(whole.started()) << whole.start.error;
  const Json& records = whole.contract["records"];

  // The commands that answer here without a terminal, a window or the remote service.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"state_set", {{"state", {{"tabs", {"one"}}}}}},
      {"state_get", Json::object()},
      {"log_line", {{"line", "contract"}}},
      {"log_path", Json::object()},
      {"exe_location", Json::object()},
      {"app_version", Json::object()},
      {"launch_open", Json::object()},
      {"home_dir", Json::object()},
      {"hook_port", Json::object()},
      {"hook_tiles", {{"ids", {"a"}}}},
      {"pty_sessions", Json::object()},
      {"pty_ack", {{"id", "none"}, {"bytes", 1}}},
      {"pty_kill", {{"id", "none"}}},
      {"run_shell", {{"line", "printf hi"}, {"cwd", ""}, {"timeoutMs", 20000}}},
      {"run_stdin", {{"program", "cat"}, {"args", Json::array()}, {"input", "x"}, {"cwd", ""}, {"timeoutMs", 20000}}},
      {"which", {{"program", "sh"}}},
      {"user_shell", Json::object()},
      {"strip_ansi", {{"text", "\x1b[1mx"}}},
      {"claude_first_run", Json::object()},
      {"list_projects", Json::object()},
      {"latest_session_id", {{"cwd", tmp}}},
      {"read_transcript", {{"cwd", tmp}, {"sessionId", "none"}}},
      {"transcript_mtime", {{"cwd", tmp}, {"sessionId", "none"}}},
      {"plugin:event|listen", {{"event", "pty:data"}}},
      {"plugin:autostart|is_enabled", Json::object()},
  };
  // The calls run in the listed order, so state_get answers with the record that state_set stored.
  // Several name a session "none" that was never started, so the answer for nothing found is held
  // to the contract too.
  for (const auto& [name, args] : calls) {
    SCOPED_TRACE(name);
    const Reply r = test::call(whole.table, whole.executor, name, args);
    ASSERT_TRUE(r.ok) << r.error;
    const std::string answer = whole.contract["commands"][name]["answer"].get<std::string>();
    EXPECT_TRUE(has_shape(r.value, answer, records)) << r.value.dump() << " is not " << answer;
  }
  // A session's events, and the replay of a page that takes it over.
  const Json spawn{{"id", "t1"}, {"program", "/bin/sh"}, {"args", {"-c", "printf x"}}, {"cwd", tmp},
                   {"env", Json::array()}, {"cols", 80}, {"rows", 24}};
  // The session's settings travel as one record under the key "a", unlike the flat arguments of
  // the other commands here.
  ASSERT_TRUE(test::call(whole.table, whole.executor, "pty_spawn", Json{{"a", spawn}}).ok);
  auto exited = [](const std::vector<test::Event>& seen) {
    return std::any_of(seen.begin(), seen.end(), [](const test::Event& e) { return e.name == "pty:exit"; });
  };
  // Attaching only after the exit event makes the replay one of a finished session, and makes sure
  // that the events of its run are recorded before they are checked.
  ASSERT_TRUE(whole.events->wait_for(exited, std::chrono::seconds(20)));
  ASSERT_TRUE(test::call(whole.table, whole.executor, "pty_attach", Json{{"id", "t1"}, {"cols", 80}, {"rows", 24}}).ok);
  std::set<std::string> kinds;
  for (const test::Event& e : whole.events->events()) {
    SCOPED_TRACE(e.name);
    kinds.insert(e.name);
    // Has to stop the test: looking up an unknown name below would give null, which cannot be read
    // as text.
    ASSERT_TRUE(whole.contract["events"].contains(e.name));
    const std::string payload = whole.contract["events"][e.name].get<std::string>();
    EXPECT_TRUE(has_shape(e.payload, payload, records)) << e.payload.dump() << " is not " << payload;
  }
  // The exact set shows that each kind was seen, so the loop above has not passed merely because
  // an event never came.
  EXPECT_EQ(kinds, (std::set<std::string>{"pty:data", "pty:exit", "pty:replay"}));
  ASSERT_TRUE(test::call(whole.table, whole.executor, "pty_kill", Json{{"id", "t1"}}).ok);

  // The checker itself tells shapes apart.
  EXPECT_FALSE(has_shape(Json{{"code", 0}, {"out", ""}}, "RunResult", records));
  // Refused for the stray key "more", whereas the record above is refused for a missing one.
  EXPECT_FALSE(has_shape(Json{{"code", 0}, {"out", ""}, {"timed_out", false}, {"more", 1}}, "RunResult", records));
  EXPECT_TRUE(has_shape(Json{{"ok", true}}, "SaveStatus", records));
  // The number of items is right; only the second has the wrong type, so the check must look into
  // the tuple.
  EXPECT_FALSE(has_shape(Json::array({Json::array(), "x"}), "[string[], string[]]", records));
  EXPECT_TRUE(has_shape(nullptr, "string | null", records));
}

// A process counts as gone when /proc has no entry for it, or when it has ended and merely waits
// for its parent to collect it (state Z).
bool process_gone(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  // The state letter stands two places after the bracket that closes the command name: in "123
  // (sh) Z 1" the bracket is at 7 and the Z at 9. The last bracket is searched because the name
  // may contain one itself.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

// Starts three real sessions, then shuts down through on_window_destroyed and checks the outcome
// from outside: by the processes' ids and by the file on disk.
TEST_F(StartupTest, ShutDownKillsEverySessionAndSavesTheRecordOnceMore) {
  PortBlock ports(1);
  ASSERT_TRUE(ports.ok());
  ports.release(0);
  HostStart start = start_host(ports.first(), 1);
  ASSERT_TRUE(start.error.empty()) << start.error;
  test::TestExecutor executor;
  CommandTable table(executor);
  auto sink = std::make_shared<test::RecordingSink>();
  register_host_commands(table, start.app, sink);
  std::vector<pid_t> children;
  for (int i = 0; i < 3; ++i) {
    const std::string pidfile = tmp + "/pid" + std::to_string(i);
    // The shell writes its own pid and then turns into sleep by exec, which keeps the pid, so the
    // file names the very process that must be gone later.
    const Json a{{"id", "tile-" + std::to_string(i)}, {"program", "/bin/sh"},
                 {"args", {"-c", "echo $$ > '" + pidfile + "'; exec sleep 60"}}, {"cwd", tmp}, {"env", Json::array()},
                 {"cols", 80}, {"rows", 24}};
    const Reply spawned = test::call(table, executor, "pty_spawn", Json{{"a", a}});
    ASSERT_TRUE(spawned.ok) << spawned.error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The pid file appears some time after pty_spawn has answered. If it never does, atoi of the
    // empty text gives 0 and the assertion below stops the test.
    while (test::read_file(pidfile).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    children.push_back(static_cast<pid_t>(std::atoi(test::read_file(pidfile).c_str())));
    ASSERT_GT(children.back(), 0);
  }
  start.app.store->set(Json{{"tabs", {"one"}}});
  const std::string path = config + "/zelkwall/state.json";
  // Removing the file makes its return the proof: if it exists after the shut-down, the shut-down
  // wrote it.
  std::remove(path.c_str());

  on_window_destroyed(start.app);
  for (pid_t child : children) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // A killed process may take a moment to disappear, so this polls, with a deadline of its own
    // for each child.
    while (!process_gone(child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(process_gone(child)) << "session process " << child << " still runs";
  }
  auto saved = parse_json(test::read_file(path));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (Json{{"tabs", {"one"}}}));
  // Ending sessions at shut-down is ordinary, so no log line may speak of a kill.
  for (const auto& line : log_texts()) EXPECT_EQ(line.find("kill"), std::string::npos) << line;
}

}  // namespace
}  // namespace zk
