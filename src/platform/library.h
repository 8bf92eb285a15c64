// Shared libraries loaded while the host runs, for dependencies that a start should not
// wait for. A loaded library stays loaded until the process ends.
#pragma once

#include <string>

namespace zk::platform {

// Loads the library by its file name (the system's search rules apply); null with `error`
// set to the loader's reason when it cannot be loaded.
void* load_library(const std::string& name, std::string& error);

// The address of `symbol` in a loaded library; null with `error` set when it has none.
void* library_symbol(void* library, const char* symbol, std::string& error);

}  // namespace zk::platform
