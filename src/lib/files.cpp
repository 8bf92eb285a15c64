/*
 * Reads a file whole through a descriptor, after checking on that same descriptor that it is a
 * regular file, so a path swapped in between cannot change what was checked.
 */
#include "lib/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zk {

FileRead read_regular_file(const std::string& path, std::string& bytes) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? FileRead::missing : FileRead::failed;
  struct stat st {};
  FileRead outcome = FileRead::ok;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    outcome = FileRead::failed;
  } else {
    // The size is only a hint for the reservation; the loop reads until end of file, so a file
    // that grows is still read on.
    if (st.st_size > 0) bytes.reserve(bytes.size() + static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        // Bytes read before the error stay appended, so callers must go by the outcome.
        outcome = FileRead::failed;
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return outcome;
}

}  // namespace zk
