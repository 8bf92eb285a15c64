// The host's whole start-up; it gives the main thread to the event loop and never returns.
#pragma once

#include "config/context.h"

#include <string>

namespace zk::shell {

[[noreturn]] void run(int argc, char** argv);

// Starts the program `file` again in this process, as `name` and without arguments, with the
// descriptors of this run closed (the new run binds its own ports and takes the instance lock
// afresh) and without the variables that name folders to open at launch. `/proc/self/exe`
// when `file` is empty or cannot be started.
[[noreturn]] void restart_program(const std::string& file, const char* name);

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it;
// stops the program when that thread cannot be started.
config::AppContext run_build_context(const AssetTable& assets);

}  // namespace zk::shell
