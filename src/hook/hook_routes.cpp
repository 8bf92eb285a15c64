/*
 * Turns one complete request into an answer and at most one event. serve_hook_request splits the
 * path, then checks method, route and tile in turn; the first failed check ends in a 404 with no
 * event. The tile set and the sink slot are shared with other threads, so each is used under its
 * own mutex.
 */
#include "hook/hook_routes.h"

#include "lib/utf8.h"

#include <array>

namespace zk {
namespace {

constexpr std::array<std::string_view, 4> routes = {"hook", "rename", "metrics", "feed"};

const char* const usage_message =
    "unknown route. POST /hook/<tile>, /rename/<tile>, /metrics/<tile> or /feed/<tile>";

HookAnswer accepted() { return HookAnswer{200, Json{{"ok", true}}}; }

HookAnswer refused(std::string message) { return HookAnswer{404, Json{{"error", std::move(message)}}}; }

bool is_registered(HookTiles& tiles, std::string_view tile) {
  std::lock_guard lock(tiles.mutex);
  return tiles.ids.find(tile) != tiles.ids.end();
}

// The posted object, or an empty object for anything else.
Json body_object(const std::string& body) {
  // Bad bytes, bad JSON and non-objects such as [1] all become {}, so the post is still accepted
  // and its event still goes out.
  if (!is_valid_utf8(body)) return Json::object();
  std::optional<Json> value = parse_json(body);
  if (!value || !value->is_object()) return Json::object();
  return std::move(*value);
}

void emit(HookAppSlot& app, Json payload) {
  // Held through the emission, so set_app_handle cannot swap the sink until it ends.
  std::lock_guard lock(app.mutex);
  if (!app.events) return;  // before the setup step: accepted and dropped
  try {
    app.events->emit("hook:event", payload);
  } catch (...) {
    // A failed emission loses this one event; the endpoint goes on.
  }
}

}  // namespace

std::vector<std::string_view> hook_path_segments(std::string_view target) {
  const std::size_t first = target.find_first_not_of('/');
  // "//hook/t1/stop?x=1" gives "hook", "t1", "stop". An empty or all-slash target gives one empty
  // segment, so callers may read segments[0] unchecked. The views point into the caller's target,
  // which must outlive them.
  target = first == std::string_view::npos ? std::string_view() : target.substr(first);
  target = target.substr(0, target.find('?'));
  std::vector<std::string_view> segments;
  for (;;) {
    const std::size_t slash = target.find('/');
    segments.push_back(target.substr(0, slash));
    if (slash == std::string_view::npos) break;
    target.remove_prefix(slash + 1);
  }
  return segments;
}

HookAnswer serve_hook_request(const HookRequest& request, HookTiles& tiles, HookAppSlot& app) {
  const std::vector<std::string_view> segments = hook_path_segments(request.target);
  // Answered before the method check, so GET works too, and without touching tiles or app.
  if (segments[0] == "ping") return accepted();
  if (request.method != "POST" || segments.size() < 2) return refused(usage_message);

  const std::string_view route = segments[0];
  const std::string_view tile = segments[1];
  const std::string_view event = segments.size() >= 3 ? segments[2] : std::string_view();
  bool known = false;
  for (std::string_view r : routes) known = known || r == route;
  // The path is not decoded, so any bytes may stand in it: answers and events carry valid text only.
  if (!known) return refused("unknown route " + to_valid_utf8(route));
  if (!is_registered(tiles, tile)) {
    return refused("no tile " + to_valid_utf8(tile) +
                   ". Use the tile id from your system prompt; the wall was restarted and old ids are gone if this "
                   "one is not it.");
  }
  // Route and tile have matched known values by now; event comes straight from the path, and is
  // empty for "/hook/t1".
  emit(app, Json{{"route", std::string(route)},
                 {"tile", std::string(tile)},
                 {"event", to_valid_utf8(event)},
                 {"body", body_object(request.body)}});
  // Also returned when no sink is set or the emission failed.
  return accepted();
}

}  // namespace zk
