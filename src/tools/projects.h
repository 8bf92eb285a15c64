// The project picker's list: folders under the home folder that carry a project marker.
#pragma once

#include "lib/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace zk {

struct ProjectEntry {
  std::string dir;       // full path of the project folder
  std::string name;      // its last path component
  std::string keywords;  // lower-case search words joined by single blanks
};

void to_json(Json& out, const ProjectEntry& entry);

// True for the folder names that are never entered or listed (exact, case-sensitive).
bool is_skipped_dir(std::string_view name);

// Full Unicode lower-case mapping of UTF-8 text.
std::string lower_case(std::string_view text);

// Walks the home folder (or "." without one) and its usual code folders two levels deep.
// Nothing in the walk is an error: what cannot be read is skipped.
std::vector<ProjectEntry> scan_projects();

// The same walk from a given home folder.
std::vector<ProjectEntry> scan_projects_in(const std::string& home);

}  // namespace zk
