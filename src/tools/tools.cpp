#include "tools/tools.h"

#include "lib/commands.h"
#include "tools/first_run.h"
#include "tools/projects.h"
#include "tools/strip_ansi.h"
#include "tools/transcripts.h"
#include "tools/user_shell.h"
#include "tools/which.h"

namespace zk {
namespace {

// An empty optional becomes JSON null, which a caller can tell apart from an empty string or a
// zero.
template <typename T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

void register_tool_commands(CommandTable& table) {
  table.add_event("which", [](const Args& args) { return Reply::of(or_null(which(args.text("program")))); });
  table.add_event("user_shell", [](const Args&) { return Reply::of(or_null(user_shell())); });
  table.add_event("strip_ansi", [](const Args& args) { return Reply::of(strip_ansi(args.text("text"))); });
  table.add_event("claude_first_run", [](const Args&) { return Reply::of(claude_first_run()); });
  table.add_pool("list_projects", Json::array(), [](const Args&) { return Reply::of(Json(scan_projects())); });
  table.add_event("latest_session_id",
                  [](const Args& args) { return Reply::of(or_null(latest_session_id(args.text("cwd")))); });
  table.add_event("transcript_mtime", [](const Args& args) {
    const std::string cwd = args.text("cwd");
    const std::string session = args.text("sessionId");
    return Reply::of(or_null(transcript_mtime(cwd, session)));
  });
  table.add_pool("read_transcript", Json::array(), [](const Args& args) {
    const std::string cwd = args.text("cwd");
    const std::string session = args.text("sessionId");
    return Reply::of(Json(collect_transcript(cwd, session)));
  });
}

}  // namespace zk
