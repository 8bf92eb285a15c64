// Start at sign-in: an XDG autostart desktop entry for the running executable.
#pragma once

#include <string>

namespace zk::platform {

// Path of the entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop ("" without a home).
std::string autostart_entry_path();

// Writes the entry for `exe_path`; "" on success, else the reason.
std::string enable_autostart(const std::string& exe_path);
// Removes the entry; a missing entry is success.
std::string disable_autostart();
bool autostart_enabled();

// `path` quoted for the Exec key of a desktop entry.
std::string desktop_exec_quote(const std::string& path);

}  // namespace zk::platform
