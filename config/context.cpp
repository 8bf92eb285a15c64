/*
 * Turns the build's constants into the one record the shell starts from. build_context fills in
 * the main window, the updater settings, the icon, the identity and the grant from window_grant,
 * and takes the asset table from its caller. parse_semver and decode_icon both answer bad input
 * with nullopt, but build_context treats the two differently: a missing icon is passed on as an
 * empty optional, while a bad version stops the program.
 */
#include "config/context.h"

#include "build_config.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zk::config {

// One pass from left to right: "1.20.3" gives 1, 20 and 3. "1.2" fails at the missing dot and
// "1.2.3-beta" at the final test for leftover text.
std::optional<SemVer> parse_semver(const std::string& text) {
  SemVer v;
  unsigned* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (p == end || *p != '.') return std::nullopt;
      ++p;
    }
    if (p == end || *p < '0' || *p > '9') return std::nullopt;
    if (*p == '0' && p + 1 != end && p[1] >= '0' && p[1] <= '9') return std::nullopt;  // no leading zeros
    auto [next, ec] = std::from_chars(p, end, *parts[i]);
    // The digit test above has passed, so what fails here is a number too large for unsigned.
    if (ec != std::errc()) return std::nullopt;
    p = next;
  }
  if (p != end) return std::nullopt;
  return v;
}

std::optional<WindowIcon> decode_icon(std::span<const unsigned char> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return std::nullopt;
  std::optional<WindowIcon> icon;
  // Closing tells the loader that the data is complete, so a truncated image can still fail at
  // that point. Both calls must succeed before the pixels are used.
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    if (GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader)) {
      // Returns a new pixbuf that must be released here, while decoded belongs to the loader.
      // FALSE means that no colour is turned transparent.
      GdkPixbuf* rgba = gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0);
      if (rgba != nullptr && gdk_pixbuf_get_bits_per_sample(rgba) == 8 && gdk_pixbuf_get_n_channels(rgba) == 4) {
        WindowIcon out;
        out.width = gdk_pixbuf_get_width(rgba);
        out.height = gdk_pixbuf_get_height(rgba);
        const int stride = gdk_pixbuf_get_rowstride(rgba);
        const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
        const auto row = static_cast<std::size_t>(out.width) * 4;
        out.rgba.resize(row * static_cast<std::size_t>(out.height));
        for (int y = 0; y < out.height; ++y) {
          // Rows in the pixbuf may be padded, so the source advances by stride and the target by
          // row. At a width of 30, row is 120 bytes, whatever the stride is.
          std::memcpy(out.rgba.data() + row * static_cast<std::size_t>(y), pixels + static_cast<std::ptrdiff_t>(stride) * y, row);
        }
        icon = std::move(out);
      }
      if (rgba != nullptr) g_object_unref(rgba);
    }
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

AppContext build_context(const shell::AssetTable& assets) {
  AppContext ctx;
  ctx.product_name = build::product_name;
  ctx.identifier = build::identifier;

  WindowDefinition main;
  main.label = "main";
  main.page = "index.html";
  main.title = build::product_name;
  main.width = 1440;
  main.height = 900;
  main.min_width = 900;
  main.min_height = 560;
  main.shell_file_drop = false;
  main.background = Colour{0x0b, 0x0c, 0x0d, 255};
  ctx.windows.push_back(main);

  ctx.plugins = Json::object();
  ctx.plugins["updater"] = Json{{"endpoints", Json::array({build::update_feed})},
                                {"pubkey", build::update_pubkey},
                                {"windows", Json{{"installMode", "passive"}}}};

  ctx.icon = decode_icon(shell::embedded_icon_png());

  auto semver = parse_semver(build::version);
  if (!semver) {
    std::fprintf(stderr, "version %s is not a semantic version\n", build::version);
    std::abort();
  }
  ctx.identity = AppIdentity{build::product_name, build::version, *semver, "A wall of live Claude Code sessions",
                             "zelkwall"};

  ctx.permissions = window_grant();
  ctx.assets = assets;
  return ctx;
}

}  // namespace zk::config
