#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zk::platform {
namespace {

// state.json -> state.json.tmp, beside the file.
std::string temporary_sibling(const std::string& path) { return path + ".tmp"; }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool fail(std::string* error, const std::string& what, int code) {
  if (error) *error = what + ": " + std::strerror(code);
  errno = code;
  return false;
}

}  // namespace

bool write_file_atomic(const std::string& path, std::string_view bytes, std::string* error) {
  const std::string tmp = temporary_sibling(path);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(error, "cannot create " + tmp, errno);
  // A temporary file left from an earlier run keeps its mode on O_TRUNC: narrow it first.
  std::string step;
  int code = 0;
  if (::fchmod(fd, 0600) != 0) {
    step = "cannot narrow " + tmp;
    code = errno;
  } else if (!write_all(fd, bytes) || ::fsync(fd) != 0) {
    step = "cannot write " + tmp;
    code = errno;
  }
  if (::close(fd) != 0 && code == 0) {
    step = "cannot write " + tmp;
    code = errno;
  }
  if (code == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) {
    step = "cannot replace " + path;
    code = errno;
  }
  if (code == 0) return true;
  // A half-written or stranded temporary file is of no use to anyone.
  ::unlink(tmp.c_str());
  return fail(error, step, code);
}

}  // namespace zk::platform
