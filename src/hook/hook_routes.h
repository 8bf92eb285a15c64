// What the hook thread makes of one complete request: the answer, and at most one event.
#pragma once

#include "hook/hook.h"
#include "lib/json.h"

#include <string>
#include <string_view>
#include <vector>

namespace zk {

struct HookRequest {
  std::string method;
  std::string target;  // the request target as sent: path and query, not decoded
  std::string body;
};

struct HookAnswer {
  int status = 200;
  Json body;
};

// Drops every leading "/", cuts at the first "?" and splits at each "/"; empty
// segments count ("hook/" is "hook" and "").
std::vector<std::string_view> hook_path_segments(std::string_view target);

// Serves one request: routes it, checks the tile, emits `hook:event` when the slot holds
// a sink, and answers.
HookAnswer serve_hook_request(const HookRequest& request, HookTiles& tiles, HookAppSlot& app);

}  // namespace zk
