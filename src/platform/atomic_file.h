// Replacing a file whole, so that a crash or power loss never leaves it half written.
#pragma once

#include <string>
#include <string_view>

namespace zk::platform {

// Writes `bytes` to `path` through the sibling temporary "<path>.tmp" (mode 0600), flushed
// to disk and then renamed over the file. False on any failure, with errno set by the step
// that failed and `error` (when given) saying which step and why; a temporary file that
// was written but could not take the file's place is removed.
bool write_file_atomic(const std::string& path, std::string_view bytes, std::string* error = nullptr);

}  // namespace zk::platform
