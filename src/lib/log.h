// The data folder and the host's log file ("log.txt", rotated past 2,000,000 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

inline constexpr std::uintmax_t log_rotate_bytes = 2'000'000;

// $XDG_CONFIG_HOME/zelkwall (else ~/.config/zelkwall, else ./zelkwall), created on every
// call; the folder is the user's alone (0700).
std::string data_dir();

// data_dir(), and every regular file in it narrowed to 0600 (start-up calls it once).
std::string private_data_dir();

// data_dir() + "/log.txt".
std::string log_file_path();

// Appends "<local time> <text>\n". Never fails; a line that cannot be written is lost.
void append_log(std::string_view text);

class CommandTable;
// log_line, log_path.
void register_log_commands(CommandTable& table);

}  // namespace zk
