// The host's whole start-up; it gives the main thread to the event loop and never returns.
#pragma once

#include "config/context.h"

namespace zk::shell {

[[noreturn]] void run(int argc, char** argv);

// Builds the configuration on a thread of its own with an 8 MiB stack and waits for it;
// stops the program when that thread cannot be started.
config::AppContext run_build_context(const AssetTable& assets);

}  // namespace zk::shell
