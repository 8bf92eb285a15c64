#include "pty/reader.h"

#include "lib/event_sink.h"
#include "lib/utf8.h"
#include "pty/flow.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace zk {

namespace {

void emit_data(EventSink& events, const std::string& id, OutputFlow& flow, std::string_view bytes) {
  std::string text = to_valid_utf8(bytes);
  flow.deliver(text, [&] {
    try {
      events.emit_output(id, std::move(text));
    } catch (...) {
    }
  });
}

}  // namespace

void read_session_output(EventSink& events, const std::string& id, platform::PtyOutput& output, OutputFlow& flow) {
  std::vector<char> buffer(pty_read_bytes, '\0');
  // A character cut by the end of one read is held back (at most three bytes) and
  // completed by the next, so no read boundary garbles the output; what is held back
  // when the output ends is replaced.
  std::size_t carried = 0;
  for (;;) {
    std::size_t n = output.read(buffer.data() + carried, buffer.size() - carried);
    if (n == 0) break;
    // The terminal hands over a few KiB a read: what is already waiting joins this event.
    while (carried + n < buffer.size()) {
      const std::size_t more = output.read_waiting(buffer.data() + carried + n, buffer.size() - carried - n);
      if (more == 0) break;
      n += more;
    }
    const std::string_view bytes(buffer.data(), carried + n);
    const std::size_t whole = complete_utf8_prefix(bytes);
    if (whole > 0) emit_data(events, id, flow, bytes.substr(0, whole));
    carried = bytes.size() - whole;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
              buffer.begin() + static_cast<std::ptrdiff_t>(whole + carried), buffer.begin());
    // While the page is behind, nothing more is read: the program waits on the full
    // terminal. A hang-up ends the wait, and then the next read ends the output.
    while (flow.held() && output.wait(flow.wake())) {
    }
  }
  if (carried > 0) emit_data(events, id, flow, std::string_view(buffer.data(), carried));
  flow.ended([&] {
    try {
      events.emit("pty:exit", Json{{"id", id}, {"code", nullptr}});
    } catch (...) {
    }
  });
  output.finish();
}

std::optional<std::string> start_session_reader(std::shared_ptr<EventSink> events, std::string id,
                                                std::unique_ptr<platform::PtyOutput> output,
                                                std::shared_ptr<OutputFlow> flow, const platform::PtyChild& child) {
  platform::PtyOutput* raw = output.release();
  try {
    std::thread([events = std::move(events), id = std::move(id), raw, flow = std::move(flow)] {
      std::unique_ptr<platform::PtyOutput> owned(raw);
      read_session_output(*events, id, *owned, *flow);
    }).detach();
  } catch (const std::system_error& e) {
    // The thread never ran, so the output is still ours.
    std::unique_ptr<platform::PtyOutput> owned(raw);
    child.kill();
    owned->finish();
    return std::string("failed to start the output reader: ") + e.what();
  }
  return std::nullopt;
}

}  // namespace zk
