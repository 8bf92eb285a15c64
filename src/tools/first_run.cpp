#include "tools/first_run.h"

#include "lib/files.h"
#include "lib/json.h"
#include "platform/atomic_file.h"
#include "platform/folders.h"

#include <optional>
#include <string>

namespace zk {

bool claude_first_run() {
  const auto home = platform::home_folder();
  if (!home) return false;
  const std::string path = *home + "/.claude.json";

  std::string bytes;
  Json settings = Json::object();
  // A folder or a device of that name is never replaced.
  switch (read_regular_file(path, bytes)) {
    case FileRead::failed:
      return false;
    case FileRead::missing:
      break;
    case FileRead::ok: {
      auto parsed = parse_json(bytes);
      if (!parsed || !parsed->is_object()) return false;
      settings = std::move(*parsed);
      break;
    }
  }
  if (settings.contains("theme") && settings.contains("hasCompletedOnboarding")) return false;
  if (!settings.contains("theme")) settings["theme"] = "dark";
  if (!settings.contains("hasCompletedOnboarding")) settings["hasCompletedOnboarding"] = true;
  // A failed write leaves the old file in place; the answer is still that a write was made.
  (void)platform::write_file_atomic(path, to_file_text(settings));
  return true;
}

}  // namespace zk
