#include "lib/json.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace zk {

std::string to_compact(const Json& value) {
  // Invalid UTF-8 inside strings is replaced by U+FFFD rather than thrown on.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string to_file_text(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

namespace {

// state.json -> state.json.tmp, beside the file.
std::string temporary_sibling(const std::string& path) { return path + ".tmp"; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool write_file_atomic(const std::string& path, std::string_view bytes) {
  const std::string tmp = temporary_sibling(path);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = write_all(fd, bytes) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !ok) return false;
  return std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace zk
