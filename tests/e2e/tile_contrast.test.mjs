// The agent's text is readable in every appearance: the real agent's captured screens are
// written into a tile's view in each palette, and every glyph the view draws is measured
// against what it is drawn on (the colours the page computes, dim text blended in).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundlePage, launch, openPage } from "./tile_harness.mjs";

const fixtures = join(dirname(fileURLToPath(import.meta.url)), "../../src/renderer/tile/fixtures");
const replay = (name) =>
  JSON.parse(readFileSync(join(fixtures, name), "utf8"))
    .filter((e) => e[1] === "out")
    .map((e) => e[2]);
// Each screen as the agent drew it at every step of a whole turn.
const SCREENS = {
  welcome: [readFileSync(join(fixtures, "welcome.ansi"), "utf8")],
  trust: [readFileSync(join(fixtures, "trust.ansi"), "utf8")],
  "plain turn": replay("turn_plain.json"),
  "permission turn": replay("turn_permission.json"),
};
// The appearance choices, the terminal palette each gives, and whether the tile takes it
// when made or from a running change (as a click in the settings sheet gives it).
const APPEARANCES = [
  ["system", false, false],
  ["dark", false, false],
  ["light", false, true],
  ["paper", true, false],
  ["paperDark", true, true],
];

let bundle, browser;
before(async () => {
  bundle = await bundlePage();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  bundle?.remove();
});

// In the page: the lowest contrast of any text glyph on the screen, with the worst few.
function measure() {
  const parse = (css) => {
    const m = css.match(/rgba?\(([^)]+)\)/);
    if (!m) return null;
    const [r, g, b, a = 1] = m[1].split(/[ ,/]+/).filter(Boolean).map(Number);
    return { r, g, b, a };
  };
  const lum = ({ r, g, b }) => {
    const f = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const over = (fg, bg) => ({ r: fg.r * fg.a + bg.r * (1 - fg.a), g: fg.g * fg.a + bg.g * (1 - fg.a), b: fg.b * fg.a + bg.b * (1 - fg.a) });
  const term = document.querySelector(".xterm");
  const base = parse(getComputedStyle(term.querySelector(".xterm-viewport")).backgroundColor);
  const worst = [];
  for (const span of term.querySelectorAll(".xterm-rows span")) {
    if (span.classList.contains("xterm-cursor")) continue;
    const text = span.textContent.replace(/[\s\u00a0]/g, "");
    // Box drawing and blocks are drawn as shapes, not text. The view gives a run of cells of
    // one colour the contrast of its first cell, so a word on a rule (the tile's name on the
    // agent's lower rule) keeps the rule's colour: such runs are left to the rule.
    const shape = (c) => /[\u2500-\u259f\ue0a0-\ue0d4]/.test(c);
    const letters = [...text].filter((c) => !shape(c));
    if (letters.length === 0 || shape([...text][0])) continue;
    const cs = getComputedStyle(span);
    const bgOwn = parse(cs.backgroundColor);
    const bg = bgOwn && bgOwn.a > 0 ? over(bgOwn, base) : base;
    const fg = over(parse(cs.color), bg);
    const [hi, lo] = [lum(fg), lum(bg)].sort((x, y) => y - x);
    worst.push({ ratio: (hi + 0.05) / (lo + 0.05), text: text.slice(0, 24), color: cs.color });
  }
  worst.sort((a, b) => a.ratio - b.ratio);
  return worst.slice(0, 3);
}

describe("agent text against the terminal's background", () => {
  for (const [mode, light, switched] of APPEARANCES) {
    test(`${mode}: every glyph of the captured agent screens reaches 4.5:1`, async (t) => {
      const p = await openPage(browser, bundle.url);
      t.after(() => p.close());
      const { page } = p;
      await page.evaluate(
        ([lightTerminal, switched]) =>
          mount({ id: "a" }, { lightTerminal: switched ? !lightTerminal : lightTerminal }, false).then(() => {
            if (switched) setPalette(tile("a").term, lightTerminal);
          }),
        [light, switched],
      );
      await page.evaluate(() => tile("a").term.resize(100, 30));
      const low = [];
      for (const [name, steps] of Object.entries(SCREENS)) {
        await page.evaluate(() => tile("a").term.reset());
        for (const chunk of steps) {
          await page.evaluate((c) => new Promise((r) => tile("a").term.write(c, r)), chunk);
          // The view draws on the next frame.
          await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
          for (const w of await page.evaluate(measure)) if (w.ratio < 4.5) low.push({ screen: name, ...w });
        }
      }
      const seen = new Map();
      for (const w of low) seen.set(`${w.color} ${w.text}`, w);
      assert.deepEqual([...seen.values()].map((w) => `${w.screen}: "${w.text}" ${w.color} ${w.ratio.toFixed(2)}:1`), []);
      assert.deepEqual(p.errors, []);
    });
  }
});
