// The user's known folders and the program's own file.
#pragma once

#include <optional>
#include <string>

namespace zk::platform {

// $HOME, else the passwd entry; nullopt when neither gives a folder.
std::optional<std::string> home_folder();

// The login shell of the user's passwd entry; nullopt when the entry names none.
std::optional<std::string> passwd_shell();

// $XDG_CONFIG_HOME, else ~/.config; nullopt without a home folder.
std::optional<std::string> config_folder();

// $TMPDIR or /tmp, with a trailing "/".
std::string temp_folder();

// Full path of the running executable; nullopt when the system cannot tell.
std::optional<std::string> executable_path();

}  // namespace zk::platform
