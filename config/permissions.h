// The shell services the page of a window may call, and the opener's URL scope.
#pragma once

#include <string>
#include <vector>

namespace zk::config {

struct PermissionSet {
  // Granted services by their bridge names ("plugin:window|set_title").
  std::vector<std::string> services;
  // Window labels the grant applies to (patterns; "*" matches any rest).
  std::vector<std::string> windows;
  // Only pages served from the program's own files get the grant.
  bool local_pages_only = true;
  // URL patterns the opener may open; "*" matches any rest of the URL.
  std::vector<std::string> opener_scope;
};

PermissionSet window_grant();

}  // namespace zk::config
