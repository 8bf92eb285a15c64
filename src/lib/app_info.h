// exe_location, app_version, launch_open, home_dir.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

class CommandTable;

// True when the program file lies in a place it should not be run from.
bool is_temporary_place(std::string_view exe_path, std::string_view temp_folder);

// The folder list of one launch variable's value: split at commas, trimmed, empties
// dropped, a leading "~" replaced by the home folder when there is one. A name that is not
// valid UTF-8 is left out (and, when `not_utf8` is given, put there as it came).
std::vector<std::string> split_launch_list(std::string_view value, const std::optional<std::string>& home,
                                           std::vector<std::string>* not_utf8 = nullptr);

// The folders of the launch variable `variable` that are folders; each name left out is
// logged with why (not UTF-8, not a folder).
std::vector<std::string> launch_folders(const char* variable);

void register_app_info_commands(CommandTable& table);

}  // namespace zk
