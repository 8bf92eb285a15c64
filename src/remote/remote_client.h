// The host's one road to the remote API: one POST per call over HTTPS with libcurl.
#pragma once

#include "lib/json.h"
#include "lib/result.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zk {

// Where the client goes and what it trusts besides the system's roots. The defaults are
// the build's settings; tests hand in a loopback stand-in and its freshly made CA.
struct RemoteSettings {
  std::string api_base;       // the service's origin, or its origin with the API's path; see remote_url
  std::string extra_ca_file;  // PEM bundle trusted in addition to the system roots; empty for none

  static RemoteSettings of_build();
};

inline constexpr std::chrono::milliseconds remote_timeout{12000};  // the whole exchange, redirects included
inline constexpr int remote_max_requests = 5;                      // so at most four redirects
inline constexpr std::size_t remote_max_body = 10 * 1024 * 1024;

// On success the reply body (UTF-8). On failure either "<status> <body>" for a final
// status of 400 or above, or a transport failure text, which never begins with a digit.
using PostResult = Result<std::string>;

// Where a request for `path` ("pair", "push") goes: the service's API path "/api/remote" under
// `api_base`, then "/" and `path`. A base that already ends in the API path is taken as it is.
std::string remote_url(std::string_view api_base, std::string_view path);

// Posts `body` compactly (keys sorted) with "Authorization: Bearer <token>" when a token
// is given. Each call has a client of its own: nothing survives between calls.
PostResult remote_post(const RemoteSettings& settings, std::string_view path, const std::optional<std::string>& token,
                       const Json& body);

}  // namespace zk
