// The keyboard map, the tile menu and the appearance on real tiles (terminal views) in the
// built page in Chromium, with the stand-in shell: chords act on the focused tile and never
// reach its terminal, Escape ends a zoom and still reaches it, a right-click on a header
// opens the tile's menu, and the themes and fonts reach every running terminal.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { builtPage, openPage, savedShellTile, SHELL_TILE_HOST, until } from "./lib/page.mjs";

const built = builtPage();

const saved = (i, wall) => savedShellTile({ tileId: `00000000-0000-4000-8000-00000000010${i}`, cwd: `/work/q${i}`, name: `q${i}`, wall, order: i });
const OPEN = [saved(0, ""), saved(1, ""), saved(2, "B")];
const HOST = {
  state_get: { openTiles: OPEN, walls: ["B"], currentWall: "" },
  ...SHELL_TILE_HOST,
  // The folder check looks for "ok"; the font list takes every line as a family.
  run_shell: { code: 0, out: "ok\nLiberation Mono\nDejaVu Sans Mono\n", timed_out: false },
};

const writes = async (t, id) => (await t.calls()).filter((c) => c.cmd === "pty_write" && c.args.id === id).map((c) => c.args.data);
const focusedId = (page) => page.evaluate(() => window.zelk.focused?.id ?? null);

async function wall() {
  const t = await openPage(built.browser, built.server.url, { host: HOST });
  await until(async () => (await t.calls()).filter((c) => c.cmd === "pty_spawn").length === 3, "three restored sessions");
  await until(() => t.page.evaluate(() => document.getElementById("counts") !== null), "bindUi");
  return t;
}

describe("keys on real tiles", () => {
  it("chords act on the focused tile without reaching its terminal; Escape unzooms and reaches it", async () => {
    const t = await wall();
    const { page } = t;
    const b = OPEN[1].tileId;
    try {
      await page.keyboard.press("Control+Shift+Digit2");
      assert.equal(await focusedId(page), b);
      assert.equal(await page.locator(`.tile[data-id="${b}"]`).evaluate((el) => el.classList.contains("focus")), true);
      await page.keyboard.press("Control+Shift+Digit3"); // the third tile is on another tab
      assert.equal(await focusedId(page), b);

      await page.keyboard.press("Control+Shift+Enter");
      assert.equal(await page.evaluate(() => window.zelk.zoomed?.id ?? null), b);
      await page.keyboard.press("Control+Shift+KeyS");
      await until(async () => (await writes(t, b)).includes("\x1b"), "the stop key");
      const before = (await writes(t, b)).length;
      await page.keyboard.press("Escape");
      assert.equal(await page.evaluate(() => window.zelk.zoomed), null);
      await until(async () => (await writes(t, b)).length === before + 1, "Escape in the terminal");
      assert.equal((await writes(t, b)).at(-1), "\x1b");

      // Chords the terminal must not see; a key that is no chord reaches it.
      const n = (await writes(t, b)).length;
      await page.keyboard.press("Control+Shift+Equal");
      await page.keyboard.press("Control+Shift+Minus");
      await page.keyboard.press("Control+Shift+KeyT");
      assert.equal(await page.locator("#sheetBox h2").textContent(), "New tab");
      await page.keyboard.press("Escape");
      await page.locator(`.tile[data-id="${b}"] .tile-body`).click();
      // Ctrl alone belongs to the terminal: Ctrl+N and Ctrl+W reach it as their control characters.
      await page.keyboard.press("Control+n");
      await page.keyboard.press("Control+w");
      await page.keyboard.press("x");
      await until(async () => (await writes(t, b)).slice(n).join("").includes("x"), "the plain key");
      assert.equal((await writes(t, b)).slice(n).join(""), "\x0e\x17x");
      assert.equal(await page.locator("#sheet").isHidden(), true, "no picker opened for Ctrl+N");
      assert.equal(await page.evaluate(() => window.zelk.state.zoomScale), 1);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  it("a right-click on a header opens the tile's menu with what the tile has; its entries act", async () => {
    const t = await wall();
    const { page } = t;
    const a = OPEN[0].tileId;
    try {
      await page.locator(`.tile[data-id="${a}"] .tile-body`).click({ button: "right" });
      assert.equal(await page.locator("#sheet").isHidden(), true);
      await page.locator(`.tile[data-id="${a}"] .tile-head`).click({ button: "right", position: { x: 60, y: 18 } });
      assert.equal(await page.locator("#sheetBox h2").textContent(), "tile 0");
      assert.deepEqual(await page.locator("#sheetBox .list button").allTextContents(), ["Rename", "Move to tab", "Close tile"]);
      await page.keyboard.press("Escape");

      // The agent names the tile and posts a number: the menu offers to undo both.
      await page.evaluate((id) => {
        window.__zelkwall.emit("hook:event", { route: "rename", tile: id, event: "", body: { title: "Release notes" } });
        window.__zelkwall.emit("hook:event", { route: "metrics", tile: id, event: "", body: { metrics: [{ label: "tests", value: 12 }] } });
      }, a);
      await until(() => page.locator(`.tile[data-id="${a}"] .metric`).count(), "the number strip");
      await page.locator(`.tile[data-id="${a}"] .tile-head`).click({ button: "right", position: { x: 60, y: 18 } });
      assert.equal(await page.locator("#sheetBox h2").textContent(), "Release notes");
      assert.deepEqual(await page.locator("#sheetBox .list button").allTextContents(), [
        "Rename",
        "Let Claude name it again",
        "Move to tab",
        "Clear numbers",
        "Close tile",
      ]);
      await page.locator("#sheetBox .list button", { hasText: "Clear numbers" }).click();
      assert.equal(await page.locator("#sheet").isHidden(), true);
      assert.equal(await page.locator(`.tile[data-id="${a}"] .metric`).count(), 0);
      await until(async () => {
        const s = (await t.calls()).filter((c) => c.cmd === "state_set").at(-1)?.args.state;
        return s && !Object.hasOwn(s.tileMetrics, OPEN[0].cwd);
      }, "the cleared numbers saved");
      await page.locator(`.tile[data-id="${a}"] .tile-head`).click({ button: "right", position: { x: 60, y: 18 } });
      await page.locator("#sheetBox .list button", { hasText: "Move to tab" }).click();
      assert.equal(await page.locator("#sheetBox h2").textContent(), "Move to tab");
      assert.deepEqual(await page.locator("#sheetBox .list button").allTextContents(), ["Main", "B"]);
      await page.locator("#sheetBox .list button", { hasText: "B" }).click();
      assert.equal(await page.evaluate((id) => window.zelk.tiles.find((x) => x.id === id).wall, a), "B");
      assert.equal(await page.evaluate(() => window.zelk.state.currentWall), "B");
    } finally {
      await t.close();
    }
  });
});

describe("appearance on real tiles", () => {
  it("Paper gives every terminal the white palette, Dark the dark one; a font reaches them all", async () => {
    const t = await wall();
    const { page } = t;
    const backgrounds = () => page.evaluate(() => window.zelk.tiles.map((x) => x.term.options.theme?.background));
    try {
      await page.keyboard.press("Control+Shift+Comma");
      await page.locator("#theme button", { hasText: /^Paper$/ }).click();
      assert.deepEqual(await backgrounds(), ["#FFFFFF", "#FFFFFF", "#FFFFFF"]);
      const painted = await page.locator(`.tile[data-id="${OPEN[0].tileId}"] .xterm-scrollable-element`).evaluate((el) => getComputedStyle(el).backgroundColor);
      assert.equal(painted, "rgb(255, 255, 255)");
      await page.locator("#theme button", { hasText: /^Dark$/ }).click();
      assert.deepEqual(await backgrounds(), ["#111113", "#111113", "#111113"]);
      await until(() => page.locator("#font option", { hasText: "Liberation Mono" }).count(), "the installed fonts");
      await page.locator("#font").selectOption("Liberation Mono");
      assert.deepEqual(
        await page.evaluate(() => window.zelk.tiles.map((x) => x.term.options.fontFamily)),
        Array(3).fill('"Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono", "DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Symbola", monospace'),
      );
    } finally {
      await t.close();
    }
  });
});
