#include "tools/strip_ansi.h"

#include "lib/utf8.h"

#include <cstdint>

namespace zk {
namespace {

// The states of the DEC VT500-series parser. Only what a state prints or executes matters
// here; parameters, intermediates and string payloads are consumed and thrown away.
enum class State {
  ground,
  escape,
  escape_intermediate,
  csi_entry,
  csi_param,
  csi_intermediate,
  csi_ignore,
  dcs_entry,
  dcs_param,
  dcs_intermediate,
  dcs_passthrough,
  dcs_ignore,
  osc_string,
  sos_pm_apc_string,
};

bool is_c0(char32_t c) { return c < 0x20; }

class Parser {
 public:
  explicit Parser(std::string& out) : out_(out) {}

  void feed(char32_t c, std::string_view bytes) {
    if (anywhere(c)) return;
    switch (state_) {
      case State::ground:
        if (is_c0(c)) {
          execute(c);
        } else {
          out_.append(bytes);  // printable, DEL included (C1 was taken above)
        }
        return;
      case State::escape:
        if (is_c0(c)) return execute(c);
        if (c == 0x7F) return;
        if (c >= 0x20 && c <= 0x2F) return go(State::escape_intermediate);
        if (c == '[') return go(State::csi_entry);
        if (c == ']') return go(State::osc_string);
        if (c == 'P') return go(State::dcs_entry);
        if (c == 'X' || c == '^' || c == '_') return go(State::sos_pm_apc_string);
        return go(State::ground);  // final byte: the sequence is dispatched (and dropped)
      case State::escape_intermediate:
        if (is_c0(c)) return execute(c);
        if (c >= 0x30 && c <= 0x7E) return go(State::ground);
        return;
      case State::csi_entry:
      case State::csi_param:
        if (is_c0(c)) return execute(c);
        if (c >= 0x40 && c <= 0x7E) return go(State::ground);
        if (c >= 0x20 && c <= 0x2F) return go(State::csi_intermediate);
        if (c == ':' || (state_ == State::csi_param && c >= 0x3C && c <= 0x3F)) return go(State::csi_ignore);
        if (c >= 0x30 && c <= 0x3F) return go(State::csi_param);
        return;
      case State::csi_intermediate:
        if (is_c0(c)) return execute(c);
        if (c >= 0x40 && c <= 0x7E) return go(State::ground);
        if (c >= 0x30 && c <= 0x3F) return go(State::csi_ignore);
        return;
      case State::csi_ignore:
        if (is_c0(c)) return execute(c);
        if (c >= 0x40 && c <= 0x7E) return go(State::ground);
        return;
      case State::dcs_entry:
      case State::dcs_param:
        if (c >= 0x40 && c <= 0x7E) return go(State::dcs_passthrough);
        if (c >= 0x20 && c <= 0x2F) return go(State::dcs_intermediate);
        if (c == ':' || (state_ == State::dcs_param && c >= 0x3C && c <= 0x3F)) return go(State::dcs_ignore);
        if (c >= 0x30 && c <= 0x3F) return go(State::dcs_param);
        return;
      case State::dcs_intermediate:
        if (c >= 0x40 && c <= 0x7E) return go(State::dcs_passthrough);
        if (c >= 0x30 && c <= 0x3F) return go(State::dcs_ignore);
        return;
      case State::osc_string:
        // Terminals end an OSC with BEL as well as with ST.
        if (c == 0x07) return go(State::ground);
        return;
      case State::dcs_passthrough:
      case State::dcs_ignore:
      case State::sos_pm_apc_string:
        return;  // the payload runs until ST, CAN, SUB or ESC
    }
  }

 private:
  // Transitions that apply in every state; true when `c` was consumed by one.
  bool anywhere(char32_t c) {
    if (c == 0x1B) {
      go(State::escape);
      return true;
    }
    if (c == 0x18 || c == 0x1A) {
      go(State::ground);  // CAN and SUB abort a sequence; executing them prints nothing
      return true;
    }
    if (c < 0x80 || c > 0x9F) return false;
    switch (c) {
      case 0x90: go(State::dcs_entry); break;
      case 0x9B: go(State::csi_entry); break;
      case 0x9D: go(State::osc_string); break;
      case 0x98: case 0x9E: case 0x9F: go(State::sos_pm_apc_string); break;
      default: go(State::ground); break;  // ST and the other C1 controls, executed: dropped
    }
    return true;
  }

  void execute(char32_t c) {
    if (c == '\n') out_.push_back('\n');
  }

  void go(State next) { state_ = next; }

  std::string& out_;
  State state_ = State::ground;
};

}  // namespace

std::string strip_ansi(std::string_view text) {
  // Texts from JSON are well-formed already; anything else is made so before decoding.
  std::string repaired;
  std::string_view input = text;
  if (!is_valid_utf8(text)) {
    repaired = to_valid_utf8(text);
    input = repaired;
  }
  std::string out;
  out.reserve(input.size());
  Parser parser(out);
  std::size_t i = 0;
  while (i < input.size()) {
    const std::size_t start = i;
    const char32_t c = next_scalar(input, i);
    parser.feed(c, input.substr(start, i - start));
  }
  return out;
}

}  // namespace zk
