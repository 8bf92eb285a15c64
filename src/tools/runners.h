// Short-lived programs for the page: run_shell and run_stdin, with a time-out, on the
// blocking pool.
#pragma once

#include "lib/commands.h"
#include "lib/json.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zk {

struct RunResult {
  int code = -1;          // exit code; -1 when stopped at the time-out or when starting or waiting failed
  std::string out;        // standard output as UTF-8; the start error's description when starting failed
  bool timed_out = false;
};

// {"code":…,"out":…,"timed_out":…}
Json write_run_result(const RunResult& result);

// Where the wait loop gets its time from; tests step it by hand.
struct RunClock {
  std::function<std::chrono::steady_clock::time_point()> now;
  std::function<void(std::chrono::milliseconds)> sleep;
};
const RunClock& real_run_clock();

// `/bin/sh -c line`, standard input the null device, standard error discarded.
RunResult run_shell(const std::string& line, const std::string& cwd, std::uint64_t timeout_ms,
                    const RunClock& clock = real_run_clock());

// `program` with `args` (no shell); `input` is written to its standard input after 50 ms
// and the input is then closed.
RunResult run_stdin(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                    const std::string& cwd, std::uint64_t timeout_ms, const RunClock& clock = real_run_clock());

// Ends every runner child still running, with what it started in its process group; for
// the host's shut-down. Logs nothing. The runs answer as for a child that was killed.
void end_runner_children();

// Registers run_shell and run_stdin (pool).
void register_runner_commands(CommandTable& table);

}  // namespace zk
