// The build's fixed configuration, handed to the shell once at start.
#pragma once

#include "config/permissions.h"
#include "lib/json.h"
#include "shell/assets.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zk::config {

struct SemVer {
  unsigned major = 0, minor = 0, patch = 0;
};

struct AppIdentity {
  std::string name;
  std::string version;
  SemVer semver;
  std::string description;
  std::string package_name;
};

struct Colour {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

struct WindowDefinition {
  std::string label;
  std::string page;  // served from the asset table under "/" + page
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;
  bool shell_file_drop = false;  // the web view's own handling of dropped files
  Colour background;
};

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // row by row, 4 bytes a pixel
  int width = 0, height = 0;
};

struct AppContext {
  std::string product_name;
  std::string identifier;
  AppIdentity identity;
  std::vector<WindowDefinition> windows;
  Json plugins;  // plugin name -> settings ("updater" only)
  std::optional<WindowIcon> icon;
  shell::AssetTable assets;
  PermissionSet permissions;
};

// Parses "MAJOR.MINOR.PATCH"; nullopt for anything else.
std::optional<SemVer> parse_semver(const std::string& text);

// Decodes a PNG into RGBA pixels; nullopt when it is not a readable image.
std::optional<WindowIcon> decode_icon(std::span<const unsigned char> png);

// Builds the record; stops the program when the build's version is not a semantic version.
AppContext build_context(const shell::AssetTable& assets);

}  // namespace zk::config
