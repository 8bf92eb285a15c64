#include "lib/commands.h"
#include "lib/event_sink.h"
#include "lib/log.h"
#include "pty/flow.h"
#include "pty/input.h"
#include "pty/reader.h"
#include "pty/sessions.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

namespace zk {
namespace {

// The terminal is never smaller than this, so a squeezed tile still gives the program room.
platform::TermSize console_size(std::uint16_t cols, std::uint16_t rows) {
  // A request for 10 by 2 becomes 20 by 4; larger sizes pass as they are.
  return {std::max<std::uint16_t>(cols, 20), std::max<std::uint16_t>(rows, 4)};
}

// Double quotes around the text; double quotes, backslashes and control characters
// backslash-escaped.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    char hex[16];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\0') {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\u{%x}", c);
      out += hex;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // C1 control characters (U+0080 to U+009F)
      std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned char>(text[i + 1]));
      out += hex;
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote_text(items[i]);
  }
  return out + "]";
}

Result<void> spawn(Sessions& sessions, const std::shared_ptr<EventSink>& events, const SpawnArgs& a) {
  append_log("spawn " + a.id + " " + a.program + " " + quoted_list(a.args) + " in " + a.cwd);
  for (const std::string* item : [&] {
         std::vector<const std::string*> all{&a.program};
         for (const auto& arg : a.args) all.push_back(&arg);
         return all;
       }()) {
    if (item->find('\0') != std::string::npos) {
      return fail("invalid encoding for command line argument " + quote_text(*item));
    }
  }
  // Before anything starts: nothing is left running when it cannot be had.
  std::shared_ptr<OutputFlow> flow;
  std::shared_ptr<InputQueue> input;
  try {
    flow = std::make_shared<OutputFlow>();
    input = std::make_shared<InputQueue>();
  } catch (const std::system_error& e) {
    return fail(std::string("failed to set up the session: ") + e.what());
  }
  platform::PtyStart start = platform::start_pty({a.program, a.args, a.cwd, a.env, console_size(a.cols, a.rows)});
  if (!start.master) return fail(start.error);
  if (Result<void> writing = start_session_writer(std::move(start.input), input); !writing) {
    start.child->kill();
    start.output->finish();
    return writing;
  }
  // From here a failure hangs the terminal up as `start` goes, which ends the writer too.
  if (auto error = start_session_reader(events, a.id, std::move(start.output), flow, *start.child)) {
    return fail(std::move(*error));
  }
  auto session = std::make_unique<Session>();
  session->master = std::move(start.master);
  session->child = std::move(start.child);
  session->flow = std::move(flow);
  session->input = std::move(input);
  sessions.insert(a.id, std::move(session));
  return {};
}

}  // namespace

void register_pty_commands(CommandTable& table, std::shared_ptr<Sessions> sessions, std::shared_ptr<EventSink> events) {
  table.add_event("pty_spawn", [sessions, events](const Args& args) {
    const SpawnArgs a = args.spawn_args("a");
    return Reply::from(spawn(*sessions, events, a));
  });
  table.add_event("pty_write", [sessions](const Args& args) {
    const std::string id = args.text("id");
    const std::string data = args.text("data");
    return Reply::from(sessions->write(id, data));
  });
  table.add_event("pty_resize", [sessions](const Args& args) {
    const std::string id = args.text("id");
    const std::uint16_t cols = args.count16("cols");
    const std::uint16_t rows = args.count16("rows");
    return Reply::from(sessions->resize(id, console_size(cols, rows)));
  });
  table.add_event("pty_kill", [sessions](const Args& args) {
    const std::string id = args.text("id");
    append_log("kill " + id);
    sessions->kill(id);
    return Reply::of(nullptr);
  });
  // A page that came up while sessions ran (the web process before it died) learns which
  // it can take over.
  table.add_event("pty_sessions", [sessions](const Args&) {
    Json ids = Json::array();
    for (auto& id : sessions->ids()) ids.push_back(std::move(id));
    return Reply::of(std::move(ids));
  });
  // The page's tile takes over the running session: its recent output comes as "pty:replay",
  // after every "pty:data" it holds and before every one it does not.
  table.add_event("pty_attach", [sessions, events](const Args& args) {
    const std::string id = args.text("id");
    const std::uint16_t cols = args.count16("cols");
    const std::uint16_t rows = args.count16("rows");
    return Reply::from(sessions->attach(id, console_size(cols, rows), [&](const std::string& recent, bool ended) {
      try {
        events->emit("pty:replay", Json{{"id", id}, {"data", recent}, {"ended", ended}});
      } catch (...) {
      }
    }));
  });
  // The page has shown `bytes` (UTF-16 code units of "pty:data" text) of a session's output.
  // Acknowledgements that arrive after the session ended are of no use and need no answer.
  table.add_event("pty_ack", [sessions](const Args& args) {
    const std::string id = args.text("id");
    const std::uint64_t units = args.count64("bytes");
    sessions->acknowledge(id, static_cast<std::size_t>(units));
    return Reply::of(nullptr);
  });
}

}  // namespace zk
