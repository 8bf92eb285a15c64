// Claude Code's first-run settings in ~/.claude.json.
#pragma once

namespace zk {

// Adds "theme": "dark" and "hasCompletedOnboarding": true where absent and rewrites the file
// (sorted, pretty-printed, through a temporary sibling). True when it wrote (or tried to);
// false when nothing needed changing or the file exists but is unreadable, not JSON or not
// an object, in which case it is left alone.
bool claude_first_run();

}  // namespace zk
