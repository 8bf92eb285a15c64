// A blocking HTTPS GET with certificate checks, a size limit and a time limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zk {

struct HttpsGetResult {
  long status = 0;     // HTTP status; 0 when the transfer failed
  std::string body;
  std::string error;   // transport failure, "" when a reply arrived
};

// Only https URLs (redirects too, at most four) are fetched. `ca_file`, when not empty,
// is trusted in addition to the system's roots.
HttpsGetResult https_get(const std::string& url, const std::string& ca_file, std::size_t max_bytes,
                         std::chrono::seconds timeout);

}  // namespace zk
