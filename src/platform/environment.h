// Variables of the host process alone.
//
// A variable set here is in the host's own environment (and so in that of the web engine's
// processes, which start from it), but every child the host starts itself (a tile's
// program, a short-lived tool) and the program when it restarts itself start without it.
#pragma once

#include <string>

namespace zk::platform {

// Sets `name` to `value` here and keeps it from the host's children. Call it before the
// host starts its threads.
void set_own_variable(const std::string& name, const std::string& value);

// Takes every variable set by `set_own_variable` out of the environment again.
void clear_own_variables();

}  // namespace zk::platform
