// The build's configuration: the window definition, the icon and the version.
#include "config/context.h"

#include <gtest/gtest.h>

namespace zk::config {
namespace {

TEST(AppConfig, WindowIconDecodesToRgbaWithTransparentCorners) {
  const auto icon = decode_icon(shell::embedded_icon_png());
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  // Four bytes per pixel with no row padding; the fixed indexes below rely on this size.
  ASSERT_EQ(icon->rgba.size(), 256u * 256u * 4u);
  EXPECT_EQ(icon->rgba[3], 0) << "the corner is transparent";
  // Row 128, column 128: (128 * 256 + 128) * 4 = 131584, and the alpha byte is three further on.
  const std::size_t centre = (128u * 256u + 128u) * 4u;
  EXPECT_EQ(icon->rgba[centre + 3], 255);

  // It starts like a PNG but ends before the eight-byte signature is complete. This and empty
  // input must give no icon.
  const std::vector<unsigned char> broken = {0x89, 'P', 'N', 'G', 1, 2, 3};
  EXPECT_FALSE(decode_icon(broken).has_value());
  EXPECT_FALSE(decode_icon({}).has_value());
}

TEST(AppConfig, ContextHoldsTheMainWindowAndTheGrant) {
  const AppContext ctx = build_context(shell::embedded_assets());
  // Checked with ASSERT because the next line takes the first element.
  ASSERT_EQ(ctx.windows.size(), 1u);
  const WindowDefinition& main = ctx.windows[0];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.page, "index.html");
  EXPECT_EQ(main.title, "Zelkwall");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1440, 900));
  EXPECT_EQ(std::make_pair(main.min_width, main.min_height), std::make_pair(900, 560));
  EXPECT_FALSE(main.shell_file_drop);
  EXPECT_EQ(std::make_tuple(main.background.red, main.background.green, main.background.blue, main.background.alpha),
            std::make_tuple(0x0b, 0x0c, 0x0d, 255));
  EXPECT_TRUE(ctx.icon.has_value());
  EXPECT_EQ(ctx.identity.version, "1.0.8");
  EXPECT_EQ(ctx.permissions.windows, std::vector<std::string>{"main"});
  EXPECT_EQ(ctx.plugins["updater"]["windows"]["installMode"], "passive");
  // An exact count, so adding or removing an embedded file means changing this number.
  EXPECT_EQ(ctx.assets.entries.size(), 9u);
}

// A version is exactly three dot-separated numbers. A lone 0 is fine, but a leading zero as in
// "01", an empty part or a trailing space is refused.
TEST(AppConfig, SemanticVersions) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"1.0.8", true}, {"10.20.30", true}, {"0.0.0", true},  {"1.0", false},  {"1.0.8.0", false},
               {"01.0.8", false}, {"1.0.x", false},  {"", false},      {"1..8", false}, {"1.0.8 ", false}};
  for (const Case& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.ok) << c.text;
  const auto v = parse_semver("1.0.8");
  EXPECT_EQ(std::make_tuple(v->major, v->minor, v->patch), std::make_tuple(1u, 0u, 8u));
}

}  // namespace
}  // namespace zk::config
