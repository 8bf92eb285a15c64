// A waiting tile must stand out in every appearance: the built page boots with each of the
// five appearance choices (System both ways), shows a real tile with its terminal, and the
// colours the stylesheet gives a waiting tile are measured against what surrounds them.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { builtPage, openPage, savedShellTile, SHELL_TILE_HOST, until } from "./lib/page.mjs";

const built = builtPage();

const CHOICES = [
  ["system", "light"],
  ["system", "dark"],
  ["dark", "dark"],
  ["light", "dark"],
  ["paper", "dark"],
  ["paperDark", "dark"],
];

// WCAG contrast of two "rgb(...)"/"rgba(...)" colours; a translucent one is laid over `under`.
function parse(c) {
  const m = c.match(/rgba?\(([^)]+)\)/);
  assert.ok(m, `a colour: ${c}`);
  const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
  return { r, g, b, a };
}
function over(top, under) {
  const t = parse(top);
  const u = parse(under);
  return { r: t.r * t.a + u.r * (1 - t.a), g: t.g * t.a + u.g * (1 - t.a), b: t.b * t.a + u.b * (1 - t.a) };
}
function luminance({ r, g, b }) {
  const f = (v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
}
function contrast(fg, bg) {
  const a = luminance(over(fg, bg));
  const b = luminance(parse(bg));
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
}

describe("a waiting tile in every appearance", () => {
  for (const [themeMode, colorScheme] of CHOICES) {
    it(`${themeMode}${themeMode === "system" ? ` (${colorScheme} desktop)` : ""}: border at least 3:1, "NEEDS YOU" at least 4.5:1`, async () => {
      const tile = savedShellTile({ tileId: "7d1f0a52-3c4b-4e8f-9a61-0b2c3d4e5f60", cwd: "/home/user/api", name: "api", order: 0 });
      const t = await openPage(built.browser, built.server.url, {
        colorScheme,
        host: { ...SHELL_TILE_HOST, state_get: { themeMode, openTiles: [tile] } },
      });
      try {
        const page = t.page;
        await until(() => page.evaluate(() => !!document.querySelector(".tile .xterm-viewport")), "the tile's terminal");
        const look = await page.evaluate(() => {
          const el = document.querySelector(".tile");
          el.classList.add("waiting");
          const state = el.querySelector(".tile-sub .tile-state");
          state.textContent = "NEEDS YOU";
          const cs = (e) => getComputedStyle(e);
          return {
            theme: document.documentElement.dataset.theme,
            border: cs(el).borderTopColor,
            ring: cs(el).boxShadow,
            tile: cs(el).backgroundColor,
            page: cs(document.body).backgroundColor,
            terminal: cs(el.querySelector(".xterm-viewport")).backgroundColor,
            label: cs(state).color,
            labelSize: parseFloat(cs(state).fontSize),
            sub: cs(el.querySelector(".tile-sub")).backgroundColor,
          };
        });
        assert.equal(look.theme, themeMode === "light" || themeMode === "paper" || (themeMode === "system" && colorScheme === "light") ? "light" : "dark");
        // the ring outside the border is the same colour, so the edge reads two pixels wide
        assert.ok(look.ring.startsWith(look.border), `ring ${look.ring}`);
        // the sub line has no background of its own: the label stands on the tile
        assert.equal(look.sub, "rgba(0, 0, 0, 0)");
        for (const [what, bg] of [["the page", look.page], ["the tile", look.tile], ["the terminal", look.terminal]]) {
          const c = contrast(look.border, bg);
          assert.ok(c >= 3, `border ${look.border} against ${what} ${bg}: ${c.toFixed(2)}:1`);
        }
        const c = contrast(look.label, look.tile);
        assert.ok(c >= 4.5, `label ${look.label} against the tile ${look.tile}: ${c.toFixed(2)}:1`);
        assert.deepEqual(t.errors, []);
      } finally {
        await t.close();
      }
    });
  }

  it("the contrast measure itself: black on white is 21:1, a colour against itself or a clear one 1:1", () => {
    assert.equal(contrast("rgb(0, 0, 0)", "rgb(255, 255, 255)").toFixed(1), "21.0");
    assert.equal(contrast("rgb(212, 115, 11)", "rgb(212, 115, 11)"), 1);
    assert.equal(contrast("rgba(0, 0, 0, 0)", "rgb(255, 255, 255)"), 1);
  });
});
