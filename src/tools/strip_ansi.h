// Removal of terminal escape sequences from text.
#pragma once

#include <string>
#include <string_view>

namespace zk {

// Runs `text` (UTF-8) through a VT500-style parser and keeps what it prints, plus line
// feeds: every other control and every escape, CSI, OSC, DCS, SOS, PM and APC sequence is
// dropped, one left unfinished at the end included.
std::string strip_ansi(std::string_view text);

}  // namespace zk
