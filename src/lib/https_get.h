// A blocking HTTPS GET with certificate checks, a size limit and a time limit.
#pragma once

#include "lib/result.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace zk {

struct HttpsReply {
  long status = 0;  // HTTP status
  std::string body;
};

// Only https URLs (redirects too, at most four) are fetched. `ca_file`, when not empty,
// is trusted in addition to the system's roots. Fails with the transport failure when no
// reply arrived.
Result<HttpsReply> https_get(const std::string& url, const std::string& ca_file, std::size_t max_bytes,
                         std::chrono::seconds timeout);

}  // namespace zk
