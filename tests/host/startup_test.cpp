// The window-free start-up and shut-down steps, on real ports and real files.
#include "app/host.h"
#include "config/context.h"
#include "lib/commands.h"
#include "lib/log.h"
#include "lib/state_store.h"
#include "shell/assets.h"
#include "shell/main_loop.h"
#include "shell/shell.h"
#include "support/test_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace zk {
namespace {

// Holds loopback listeners on a run of ports that this test found free.
class PortBlock {
 public:
  explicit PortBlock(unsigned count) {
    // Spread the search by process so that parallel suites rarely meet.
    for (unsigned attempt = 0; attempt < 200 && fds_.empty(); ++attempt) {
      const auto base = static_cast<std::uint16_t>(20000 + ((::getpid() * 37u + attempt * 101u) % 30000u));
      std::vector<int> held;
      for (unsigned i = 0; i < count; ++i) {
        const int fd = listen_on(static_cast<std::uint16_t>(base + i));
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
      if (fd >= 0) ::close(fd);
    }
  }
  std::uint16_t first() const { return first_; }
  bool ok() const { return !fds_.empty(); }
  // Lets the port go, for the host to bind.
  void release(unsigned index) {
    ::close(fds_[index]);
    fds_[index] = -1;
  }

  static int listen_on(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);  // as the host binds
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

 private:
  std::uint16_t first_ = 0;
  std::vector<int> fds_;
};

std::vector<std::string> log_texts() {
  std::vector<std::string> out;
  std::istringstream in(test::read_file(log_file_path()));
  for (std::string line; std::getline(in, line);) {
    out.push_back(line.size() > 20 ? line.substr(20) : line);  // drop "YYYY-MM-DD HH:MM:SS "
  }
  return out;
}

class StartupTest : public test::TempHome {};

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
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("state.json failed to decode")) << lines[0];
  EXPECT_EQ(lines[1], "--- run start, hook port " + std::to_string(expected));
  EXPECT_EQ(start.app.store->get(), Json::object());

  test::TestExecutor executor;
  CommandTable table(executor);
  auto sink = std::make_shared<test::RecordingSink>();
  register_host_commands(table, start.app, sink);
  EXPECT_EQ(test::call(table, executor, "hook_port", Json{{"unused", 1}}).value, expected);
}

TEST_F(StartupTest, NoFreePortStopsBeforeTheStartLine) {
  PortBlock ports(3);
  ASSERT_TRUE(ports.ok());
  test::write_file(config + "/zelkwall/state.json", "{not json");

  HostStart start = start_host(ports.first(), 3);
  EXPECT_TRUE(start.error.starts_with("hook server: ")) << start.error;
  EXPECT_GT(start.error.size(), std::string("hook server: ").size()) << "the error says why";
  const auto lines = log_texts();
  ASSERT_EQ(lines.size(), 1u);  // the state was loaded (and set aside) first
  EXPECT_TRUE(lines[0].starts_with("state.json failed to decode"));
}

// A value that each argument reader of the contract takes, and one it refuses.
Json accepted(const std::string& type) {
  if (type == "text" || type == "text?") return "";
  if (type == "count16" || type == "count64") return 0;
  if (type == "texts" || type == "integers") return Json::array();
  if (type == "SpawnArgs") {
    return Json{{"id", ""}, {"program", ""}, {"args", Json::array()}, {"cwd", ""}, {"env", Json::array()}, {"cols", 0},
                {"rows", 0}};
  }
  if (type == "bool?") return false;
  if (type == "json_or_null") return nullptr;
  return Json::object();  // any
}

std::optional<Json> refused(const std::string& type) {
  if (type == "text" || type == "text?" || type == "bool?") return 5;
  if (type == "count16") return 70000;
  if (type == "count64") return 2.5;
  if (type == "texts") return Json::array({"a", 1});
  if (type == "integers") return Json::array({"a"});
  if (type == "SpawnArgs") return "a";
  return std::nullopt;  // any and json_or_null take every value
}

TEST_F(StartupTest, TheCommandTableIsTheContractsWithItsThreadsAndArguments) {
  PortBlock ports(1);
  ASSERT_TRUE(ports.ok());
  ports.release(0);
  HostStart start = start_host(ports.first(), 1);
  ASSERT_TRUE(start.error.empty()) << start.error;
  test::TestExecutor executor;
  CommandTable table(executor);
  register_host_commands(table, start.app, std::make_shared<test::RecordingSink>());
  shell::Shell shell(config::build_context(shell::embedded_assets()), table, executor,
                     std::make_shared<shell::PageEvents>(), shell::ShellHooks{});
  shell.register_services(table);

  const auto contract = parse_json(test::read_file(ZELKWALL_SOURCE_DIR "/src/contract.json"));
  ASSERT_TRUE(contract.has_value());
  const Json& commands = (*contract)["commands"];
  std::vector<std::string> declared;
  for (const auto& [name, command] : commands.items()) declared.push_back(name);
  EXPECT_EQ(table.names(), declared) << "the host registers exactly the contract's commands";
  EXPECT_TRUE((*contract)["events"].contains(save_status_event));

  for (const auto& [name, command] : commands.items()) {
    SCOPED_TRACE(name);
    const std::optional<Runs> runs = table.runs(name);
    if (!runs) continue;
    EXPECT_EQ(*runs == Runs::pool ? "pool" : "event", command["thread"].get<std::string>());
    // Each argument is read in the contract's order, with the contract's reader: the call
    // is refused at the first key missing or ill-typed, before the body does anything.
    Json given = Json::object();
    for (const Json& arg : command["args"]) {
      const std::string key = arg[0].get<std::string>();
      const std::string type = arg[1].get<std::string>();
      SCOPED_TRACE(key);
      if (const auto bad = refused(type)) {
        Json args = given;
        args[key] = *bad;
        const Reply r = test::call(table, executor, name, args);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.starts_with("invalid args `" + key + "` for command `" + name + "`: ")) << r.error;
      }
      if (type != "json_or_null" && !type.ends_with("?")) {
        const Reply r = test::call(table, executor, name, given);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "command " + name + " missing required key " + key);
      }
      given[key] = accepted(type);
    }
  }
}

bool process_gone(pid_t pid) {
  const std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return true;
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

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
    const Json a{{"id", "tile-" + std::to_string(i)}, {"program", "/bin/sh"},
                 {"args", {"-c", "echo $$ > '" + pidfile + "'; exec sleep 60"}}, {"cwd", tmp}, {"env", Json::array()},
                 {"cols", 80}, {"rows", 24}};
    const Reply spawned = test::call(table, executor, "pty_spawn", Json{{"a", a}});
    ASSERT_TRUE(spawned.ok) << spawned.error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (test::read_file(pidfile).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    children.push_back(static_cast<pid_t>(std::atoi(test::read_file(pidfile).c_str())));
    ASSERT_GT(children.back(), 0);
  }
  start.app.store->set(Json{{"tabs", {"one"}}});
  const std::string path = config + "/zelkwall/state.json";
  std::remove(path.c_str());

  on_window_destroyed(start.app);
  for (pid_t child : children) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!process_gone(child) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(process_gone(child)) << "session process " << child << " still runs";
  }
  auto saved = parse_json(test::read_file(path));
  ASSERT_TRUE(saved.has_value());
  EXPECT_EQ(*saved, (Json{{"tabs", {"one"}}}));
  for (const auto& line : log_texts()) EXPECT_EQ(line.find("kill"), std::string::npos) << line;
}

}  // namespace
}  // namespace zk
