// The output reader of one session: a thread of its own that turns what the terminal has
// for it (a read and whatever else is already waiting, up to the buffer) into one
// "pty:data" event and the end of the output into one "pty:exit".
#pragma once

#include "platform/pty.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace zk {

class EventSink;
class OutputFlow;

inline constexpr std::size_t pty_read_bytes = 65536;

// The reader's whole life, on the calling thread: reads until the output ends, emits the
// exit event, then lets go of the terminal and reaps the child. Whenever `flow` is held
// it reads nothing until the flow goes on or the terminal is hung up.
void read_session_output(EventSink& events, const std::string& id, platform::PtyOutput& output, OutputFlow& flow);

// Runs `read_session_output` on a new detached thread. When no thread can start, kills
// `child`, reaps it and answers the error text.
std::optional<std::string> start_session_reader(std::shared_ptr<EventSink> events, std::string id,
                                                std::unique_ptr<platform::PtyOutput> output,
                                                std::shared_ptr<OutputFlow> flow, const platform::PtyChild& child);

}  // namespace zk
