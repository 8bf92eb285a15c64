// The shell a shell tile starts: the user's own, as the desktop's terminals choose it.
#pragma once

#include <optional>
#include <string>

namespace zk {

// `from_env` ($SHELL) when it names an executable file, else `from_passwd` (the passwd
// entry's shell) when that does; a name without a slash is looked up as `which` does.
// Nullopt when neither does, so the caller falls back to a shell of its own choice.
std::optional<std::string> choose_shell(const std::optional<std::string>& from_env,
                                        const std::optional<std::string>& from_passwd);

// `choose_shell` of the host's $SHELL and the user's passwd entry.
std::optional<std::string> user_shell();

}  // namespace zk
