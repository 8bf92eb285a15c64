// The wall for a screen reader and for large text, in the built page (Debian's Chromium)
// with a stand-in shell: tiles, tabs, toggles and sheets carry names, roles and states; the
// terminals keep their text in the accessible tree while the desktop says a screen reader
// runs; the header keeps its controls whole with the desktop's text scaled up to 2×; the
// first column is drawn on a margin and the fit still gives whole cells.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { builtPage, openPage, savedShellTile, SHELL_TILE_HOST, until } from "./lib/page.mjs";

const built = builtPage();

const OPEN = [0, 1].map((i) => savedShellTile({ tileId: `00000000-0000-4000-8000-00000000000${i}`, cwd: `/work/p${i}`, name: `p${i}`, order: i }));
const HOST = {
  state_get: { openTiles: OPEN, walls: ["Review"], currentWall: "", openAtLogin: false },
  "plugin:a11y|screen_reader": false,
  ...SHELL_TILE_HOST,
};

async function wallPage(t, viewport = { width: 1200, height: 800 }) {
  const p = await openPage(built.browser, built.server.url, { host: HOST, viewport });
  t.after(async () => {
    assert.deepEqual(p.errors, []);
    await p.close();
  });
  await until(() => p.page.evaluate(() => window.zelk?.tiles.length === 2 && document.querySelectorAll(".xterm").length === 2), "two tiles");
  return p.page;
}

describe("for a screen reader", () => {
  it("names the tiles and their controls, marks the selected tab and the pressed appearance, and makes sheets modal dialogs", async (t) => {
    const page = await wallPage(t);
    const look = () =>
      page.evaluate(() => {
        const attrs = (el, ...names) => Object.fromEntries(names.map((n) => [n, el?.getAttribute(n) ?? null]));
        const tile = document.querySelector(".tile");
        return {
          tile: attrs(tile, "role", "aria-label"),
          zoom: tile.querySelector(".zoom").getAttribute("aria-label"),
          close: tile.querySelector(".close").getAttribute("aria-label"),
          input: tile.querySelector("textarea").getAttribute("aria-label"),
          tabs: attrs(document.querySelector("#walls"), "role", "aria-label"),
          tab: [...document.querySelectorAll("#walls [role=tab]")].map((b) => [b.textContent, b.getAttribute("aria-selected")]),
          newTab: document.querySelector("#walls .plus").getAttribute("aria-label"),
          behind: ["#bar", "#wall"].map((s) => [document.querySelector(s).getAttribute("aria-hidden"), document.querySelector(s).inert]),
        };
      });
    assert.deepEqual(await look(), {
      tile: { role: "region", "aria-label": "tile 0" },
      zoom: "Zoom tile 0",
      close: "Close tile tile 0",
      input: "Terminal input, tile 0",
      tabs: { role: "tablist", "aria-label": "Tabs" },
      tab: [["Main", "true"], ["Review", "false"]],
      newTab: "New tab",
      behind: [[null, false], [null, false]],
    });

    await page.click("#btnSettings");
    const sheet = await page.evaluate(() => {
      const s = document.querySelector("#sheet");
      return {
        role: s.getAttribute("role"),
        modal: s.getAttribute("aria-modal"),
        name: document.getElementById(s.getAttribute("aria-labelledby"))?.textContent,
        close: s.querySelector(".x").getAttribute("aria-label"),
        pressed: [...s.querySelectorAll("#theme button")].map((b) => [b.textContent, b.getAttribute("aria-pressed")]),
        behind: ["#bar", "#wall"].map((s) => [document.querySelector(s).getAttribute("aria-hidden"), document.querySelector(s).inert]),
      };
    });
    assert.deepEqual(sheet, {
      role: "dialog",
      modal: "true",
      name: "Settings",
      close: "Close",
      pressed: [["System", "true"], ["Dark", "false"], ["Light", "false"], ["Paper", "false"], ["Paper Dark", "false"]],
      // Out of the tree; the keyboard may stay in the wall until the sheet takes it.
      behind: [["true", false], ["true", false]],
    });
    await page.click("#theme button[data-v=paper]");
    const pressed = await page.evaluate(() => [...document.querySelectorAll("#theme button")].map((b) => b.getAttribute("aria-pressed")));
    assert.deepEqual(pressed, ["false", "false", "false", "true", "false"]);
    assert.deepEqual((await look()).behind, [["true", true], ["true", true]]);
    await page.keyboard.press("Escape");
    assert.deepEqual((await look()).behind, [[null, false], [null, false]]);

    // A tab switch moves the selection.
    await page.click("#walls [data-wall=Review]");
    assert.deepEqual((await look()).tab, [["Main", "false"], ["Review", "true"]]);
  });

  it("keeps the terminals' text in the accessible tree while the desktop says a screen reader runs", async (t) => {
    const page = await wallPage(t);
    const trees = () => page.evaluate(() => document.querySelectorAll(".xterm-accessibility-tree").length);
    assert.equal(await trees(), 0);
    await page.evaluate(() => window.__zelkwall.emit("a11y:screen-reader", { enabled: true }));
    await until(async () => (await trees()) === 2, "a tree in each terminal");
    const id = OPEN[0].tileId;
    await page.evaluate((id) => window.__zelkwall.emit("pty:data", { id, data: "MARKER_42\r\n" }), id);
    await until(() => page.evaluate(() => document.querySelector(".xterm-accessibility-tree").textContent.includes("MARKER_42")), "the text in the tree");
    await page.evaluate(() => window.__zelkwall.emit("a11y:screen-reader", { enabled: false }));
    await until(async () => (await trees()) === 0, "no tree once the screen reader is gone");
  });
});

describe("large text", () => {
  // The desktop's text scale enlarges the whole page in the web view: the smallest window,
  // 900 wide, at 1.5× and 2× is a page 600 and 450 wide.
  for (const scale of [1, 1.5, 2]) {
    it(`keeps "+ New tile", the counts and Settings whole at 900 px with text at ${scale}×`, async (t) => {
      const width = Math.round(900 / scale);
      const page = await wallPage(t, { width, height: Math.round(700 / scale) });
      const boxes = await page.evaluate(() =>
        ["#btnNew", "#counts", "#btnSettings"].map((s) => {
          const e = document.querySelector(s);
          const r = e.getBoundingClientRect();
          return { s, left: r.left, right: r.right, top: r.top, bottom: r.bottom, clipped: e.scrollWidth > e.clientWidth + 1, text: e.textContent };
        }),
      );
      const bar = await page.evaluate(() => document.querySelector("#bar").getBoundingClientRect().toJSON());
      for (const b of boxes) {
        assert.ok(b.left >= 0 && b.right <= width, `${b.s} inside the window: ${JSON.stringify(b)}`);
        assert.ok(b.top >= bar.top && b.bottom <= bar.bottom, `${b.s} inside the bar: ${JSON.stringify(b)}`);
        assert.equal(b.clipped, false, `${b.s} is cut: ${b.text}`);
      }
      assert.match(boxes[1].text, /2 tiles/);
      for (let i = 0; i < boxes.length; i++) {
        for (let j = i + 1; j < boxes.length; j++) {
          const [a, b] = [boxes[i], boxes[j]];
          const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
          assert.ok(apart, `${a.s} and ${b.s} overlap`);
        }
      }
      if (scale === 1) assert.equal(bar.height, 44);
    });
  }
});

describe("the terminal's margin", () => {
  it("draws the first column on a margin in the terminal's colour and still fits whole cells", async (t) => {
    const page = await wallPage(t);
    const measure = () =>
      page.evaluate(() => {
        const term = document.querySelector(".xterm");
        const screen = term.querySelector(".xterm-screen").getBoundingClientRect();
        const backdrop = term.querySelector(".xterm-viewport").getBoundingClientRect();
        const row = getComputedStyle(term.querySelector(".xterm-rows > div"));
        const view = window.zelk.tiles[0].term;
        const mount = term.parentElement.getBoundingClientRect();
        return { margin: screen.left - backdrop.left, spill: row.overflowX, spare: mount.right - screen.right, cell: screen.width / view.cols };
      });
    // The fit follows the grid's layout a moment after the start.
    const m = await until(async () => {
      const v = await measure();
      return v.spare >= 0 && v;
    }, "the view fitted inside its tile");
    assert.ok(m.margin >= 3, `a margin left of column 0: ${m.margin}px`);
    assert.equal(m.spill, "visible");
    // Whole cells: less than a cell is left over beside the scroll bar's strip.
    assert.ok(m.spare < m.cell + 16, `spare ${m.spare}px, cell ${m.cell}px`);
  });
});
