#include "pty/reader.h"

#include "lib/event_sink.h"
#include "lib/json.h"
#include "lib/utf8.h"

#include <system_error>
#include <thread>
#include <vector>

namespace zk {

void read_session_output(EventSink& events, const std::string& id, platform::PtyOutput& output) {
  std::vector<char> buffer(pty_read_bytes, '\0');
  for (;;) {
    const std::size_t n = output.read(buffer.data(), buffer.size());
    if (n == 0) break;
    // Each read is decoded on its own: a character split across two reads becomes
    // replacement characters, as the page expects.
    Json payload = Json::object();
    payload["id"] = id;
    payload["data"] = to_valid_utf8(std::string_view(buffer.data(), n));
    try {
      events.emit("pty:data", payload);
    } catch (...) {
    }
  }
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
