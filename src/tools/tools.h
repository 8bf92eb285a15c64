// Registration of the tool and transcript commands.
#pragma once

namespace zk {

class CommandTable;

// which, strip_ansi, claude_first_run, list_projects, latest_session_id, read_transcript,
// transcript_mtime.
void register_tool_commands(CommandTable& table);

}  // namespace zk
