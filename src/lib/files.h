// Reading the files the host decodes: only regular files, so that a FIFO, a device or a
// folder under an expected name never blocks or is mistaken for content.
#pragma once

#include <string>

namespace zk {

enum class FileRead {
  ok,       // a regular file, read whole
  missing,  // no such file
  failed,   // anything else: no access, not a regular file, a read error
};

// Reads the whole of `path` into `bytes` (appended) when it is a regular file; links are followed.
FileRead read_regular_file(const std::string& path, std::string& bytes);

}  // namespace zk
