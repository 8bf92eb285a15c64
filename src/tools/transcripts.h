// Reading Claude Code's conversation transcripts (~/.claude/projects/<folder>/<session>.jsonl).
#pragma once

#include "lib/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zk {

// One condensed message of a conversation.
struct TranscriptEntry {
  std::string role;  // "user" or "assistant"
  std::string text;
  std::string ts;
  std::vector<std::string> tools;
};

void to_json(Json& out, const TranscriptEntry& entry);

inline constexpr std::size_t transcript_tail_bytes = 524288;
inline constexpr std::size_t transcript_max_entries = 30;
inline constexpr std::size_t entry_text_max_chars = 2000;

// Claude Code's folder name for `cwd`: every UTF-16 code unit that is not an ASCII letter or
// digit becomes "-"; a name longer than 200 is cut to 200 and gets "-" and a hash appended.
std::string project_folder_name(std::string_view cwd);

// ~/.claude/projects/<mapped cwd>/<session>.jsonl; nullopt without a home folder or when
// the session id is empty or could leave that folder.
std::optional<std::string> transcript_path(std::string_view cwd, std::string_view session_id);

// The newest transcript's session id in the folder of `cwd` (first listed among equals).
std::optional<std::string> latest_session_id(std::string_view cwd);

// Seconds since the epoch of the transcript's last write; nullopt when there is none.
std::optional<double> transcript_mtime(std::string_view cwd, std::string_view session_id);

// The newest 30 messages of the last 512 KiB of the transcript, oldest first.
std::vector<TranscriptEntry> collect_transcript(std::string_view cwd, std::string_view session_id);

// Condenses transcript lines. `cut_first` drops everything up to the first line feed, for
// text that starts in the middle of the file.
std::vector<TranscriptEntry> condense_transcript(std::string_view bytes, bool cut_first);

}  // namespace zk
