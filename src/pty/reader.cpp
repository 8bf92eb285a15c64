#include "pty/reader.h"

#include "lib/event_sink.h"
#include "lib/json.h"
#include "lib/utf8.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace zk {

namespace {

void emit_data(EventSink& events, const std::string& id, std::string_view bytes) {
  Json payload = Json::object();
  payload["id"] = id;
  payload["data"] = to_valid_utf8(bytes);
  try {
    events.emit("pty:data", payload);
  } catch (...) {
  }
}

}  // namespace

void read_session_output(EventSink& events, const std::string& id, platform::PtyOutput& output) {
  std::vector<char> buffer(pty_read_bytes, '\0');
  // A character cut by the end of one read is held back (at most three bytes) and
  // completed by the next, so no read boundary garbles the output; what is held back
  // when the output ends is replaced.
  std::size_t carried = 0;
  for (;;) {
    const std::size_t n = output.read(buffer.data() + carried, buffer.size() - carried);
    if (n == 0) break;
    const std::string_view bytes(buffer.data(), carried + n);
    const std::size_t whole = complete_utf8_prefix(bytes);
    if (whole > 0) emit_data(events, id, bytes.substr(0, whole));
    carried = bytes.size() - whole;
    std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
              buffer.begin() + static_cast<std::ptrdiff_t>(whole + carried), buffer.begin());
  }
  if (carried > 0) emit_data(events, id, std::string_view(buffer.data(), carried));
  try {
    events.emit("pty:exit", Json{{"id", id}, {"code", nullptr}});
  } catch (...) {
  }
  output.finish();
}

std::optional<std::string> start_session_reader(std::shared_ptr<EventSink> events, std::string id,
                                                std::unique_ptr<platform::PtyOutput> output,
                                                const platform::PtyChild& child) {
  platform::PtyOutput* raw = output.release();
  try {
    std::thread([events = std::move(events), id = std::move(id), raw] {
      std::unique_ptr<platform::PtyOutput> owned(raw);
      read_session_output(*events, id, *owned);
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
