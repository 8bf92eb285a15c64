// Finding a program where the wall expects it to be installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zk {

// The first of ~/.local/bin/<program>, then <folder>/<program> for each folder of PATH in
// order, that exists as a regular file (links followed). An empty PATH entry stands for the
// working folder ("./<program>"). Nullopt when none exists or there is no home folder.
std::optional<std::string> which(std::string_view program);

}  // namespace zk
