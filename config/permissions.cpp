/*
 * Expands a fixed table of plugins and their services into the flat list of bridge names that a
 * PermissionSet carries, then adds the limits on windows, pages and URLs. window_grant() is the
 * way in: it walks the table in order and joins each pair into one string. The table is built once
 * and shared, while every call returns a new PermissionSet, so a caller can change its result
 * without touching the table. A service missing from the table is missing from the grant too.
 */
#include "config/permissions.h"

namespace zk::config {
namespace {

// Both members point at string literals, which last as long as the program; a pointer into a
// temporary string would dangle here, because the table outlives the call that builds it.
struct Group {
  const char* plugin;
  std::vector<const char*> services;
};

// The core areas' default sets, the window services beyond them, then the plugins' defaults.
const std::vector<Group>& granted_groups() {
  // Built on the first call and reused after that, so the returned reference stays valid. The same
  // service name may stand under several plugins, as "is_enabled" does under menu, window and
  // autostart, because the plugin's name becomes part of the granted string.
  static const std::vector<Group> groups = {
      {"app",
       {"name", "version", "identifier", "shell_version", "install_kind", "supports_multiple_windows",
        "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"new", "create_default", "get", "items", "append", "prepend", "insert", "remove", "remove_at", "popup",
        "text", "set_text", "set_icon", "set_accelerator", "is_enabled", "set_enabled", "is_checked", "set_checked",
        "set_as_app_menu", "set_as_window_menu", "set_as_help_menu", "set_as_windows_menu"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
        "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
      {"window",
       {"activity_name", "scene_identifier", "get_all_windows", "available_monitors", "current_monitor",
        "primary_monitor", "monitor_from_point", "cursor_position", "inner_position", "outer_position", "inner_size",
        "outer_size", "scale_factor", "theme", "title", "is_always_on_top", "is_closable", "is_decorated",
        "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
        "is_minimized", "is_resizable", "is_visible", "toggle_maximize", "set_focus", "set_title", "unminimize"}},
      {"autostart", {"enable", "disable", "is_enabled"}},
      {"dialog", {"message", "open", "save"}},
      // open_log: this build's way to show the log file, since file URLs stay refused.
      {"opener", {"open_url", "reveal_item_in_dir", "open_log"}},
      {"process", {"exit", "restart"}},
      // This build's Linux desktop: the primary selection that a middle click pastes, and
      // whether a screen reader runs.
      {"clipboard", {"read_primary"}},
      {"a11y", {"screen_reader"}},
      {"updater", {"check", "download", "install", "download_and_install"}},
  };
  return groups;
}

}  // namespace

PermissionSet window_grant() {
  PermissionSet grant;
  for (const Group& group : granted_groups()) {
    for (const char* service : group.services) {
      // The first piece must be a std::string, since two plain character pointers cannot be added.
      // Group "app" with service "name" gives "plugin:app|name".
      grant.services.push_back(std::string("plugin:") + group.plugin + "|" + service);
    }
  }
  // Without a "*" this pattern fits that one label only, so a window with another label needs its
  // own entry here.
  grant.windows = {"main"};
  grant.local_pages_only = true;
  grant.opener_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
  return grant;
}

}  // namespace zk::config
