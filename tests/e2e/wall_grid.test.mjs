// The wall in the built page (Debian's Chromium) with a stand-in shell: saved tiles come
// back under their ids on their tabs, hidden tiles take no grid cell, a zoomed tile covers
// the header bar while the others are dimmed, tabs switch and show badges, output reaches
// its tile, an ended tile restarts in its place and a closed one goes to the history.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { builtPage, openPage, savedShellTile, SHELL_TILE_HOST, until } from "./lib/page.mjs";

const built = builtPage();

const saved = (i, wall) => savedShellTile({ tileId: `00000000-0000-4000-8000-00000000000${i}`, cwd: `/work/p${i}`, name: `p${i}`, wall, order: i });
const OPEN = [saved(0, ""), saved(1, "B"), saved(2, ""), saved(3, "B"), saved(4, "")];
const HOST = {
  state_get: { openTiles: OPEN, walls: ["B"], currentWall: "" },
  ...SHELL_TILE_HOST,
};

const boxes = (page) =>
  page.evaluate(() =>
    window.zelk.tiles.map((t) => {
      const r = t.el.getBoundingClientRect();
      return { id: t.id, wall: t.wall, hidden: t.el.hidden, x: r.x, y: r.y, w: r.width, h: r.height };
    }),
  );
const spawnIds = (calls) => calls.filter((c) => c.cmd === "pty_spawn").map((c) => c.args.a.id);
const lastState = (calls) => calls.filter((c) => c.cmd === "state_set").at(-1)?.args.state;

describe("wall", () => {
  it("restores, lays out, zooms, switches tabs, routes output, restarts and closes", async () => {
    const t = await openPage(built.browser, built.server.url, { host: HOST, viewport: { width: 1200, height: 800 } });
    const { page } = t;
    try {
      await until(async () => spawnIds(await t.calls()).length === 5, "five restored sessions");
      let calls = await t.calls();

      // Restored in saved order under saved ids; the folder check and the id registration come first.
      assert.deepEqual(spawnIds(calls), OPEN.map((o) => o.tileId));
      const firstSpawn = calls.findIndex((c) => c.cmd === "pty_spawn");
      const reg = calls.slice(0, firstSpawn).filter((c) => c.cmd === "hook_tiles");
      assert.deepEqual(reg.at(-1).args.ids, [OPEN[0].tileId]);
      assert.deepEqual(
        calls.filter((c) => c.cmd === "run_shell").map((c) => c.args.line),
        OPEN.map((o) => `[ -d '${o.cwd}' ] && echo ok`),
      );
      await until(async () => lastState(await t.calls())?.openTiles?.length === 5, "the saved list");
      calls = await t.calls();
      assert.deepEqual(lastState(calls).openTiles.map((o) => [o.tileId, o.wall, o.order]), OPEN.map((o, i) => [o.tileId, o.wall, i]));

      // Three visible tiles in two columns; the two of tab B take no cell at all.
      let b = await boxes(page);
      const shown = b.filter((x) => !x.hidden);
      assert.deepEqual(shown.map((x) => x.wall), ["", "", ""]);
      for (const x of b.filter((x) => x.hidden)) assert.deepEqual([x.w, x.h], [0, 0]);
      assert.equal(shown[0].y, shown[1].y);
      assert.ok(shown[1].x > shown[0].x);
      assert.equal(shown[2].x, shown[0].x);
      assert.ok(shown[2].y > shown[0].y);
      assert.ok(Math.abs(shown[0].w - shown[1].w) < 1);
      const cols = await page.evaluate(() => getComputedStyle(document.getElementById("wall")).gridTemplateColumns.split(" ").length);
      assert.equal(cols, 2);

      // Zoom the middle tile with its header button: it covers the bar, 10px in from every edge.
      await page.click(`.tile[data-id="${OPEN[2].tileId}"] .tile-btn.zoom`);
      const z = await page.evaluate((id) => {
        const el = document.querySelector(`.tile[data-id="${id}"]`);
        const r = el.getBoundingClientRect();
        const bar = document.getElementById("bar").getBoundingClientRect();
        const atBar = document.elementFromPoint(bar.width / 2, bar.height / 2);
        const others = window.zelk.tiles.filter((t) => !t.el.hidden && t.el !== el).map((t) => getComputedStyle(t.el).opacity);
        const t = window.zelk.tiles.find((x) => x.id === id);
        return {
          r: [r.x, r.y, r.width, r.height],
          coversBar: el.contains(atBar),
          others,
          font: t.term.options.fontSize,
          zoomed: document.getElementById("wall").classList.contains("zoomed"),
          focused: window.zelk.focused === t,
        };
      }, OPEN[2].tileId);
      assert.deepEqual(z.r, [10, 10, 1180, 780]);
      assert.equal(z.coversBar, true);
      assert.deepEqual(z.others, ["0.35", "0.35"]);
      assert.equal(z.font, 15.5);
      assert.equal(z.zoomed, true);
      assert.equal(z.focused, true);

      // The zoomed tile takes the clicks meant for the bar: the tab goes by the keyboard's cycling.
      // Switching ends the zoom; tab B's tiles show, Main's hide; Main's badge counts its waiting tile.
      await page.evaluate(() => window.zelk.tiles[0].setStatus("waiting"));
      assert.equal((await t.calls()).filter((c) => c.cmd === "plugin:window|set_title").at(-1).args.title, "Zelkwall (1 waiting for you)");
      await assert.rejects(page.click('#walls button[data-wall="B"]', { timeout: 500 }));
      await page.evaluate(() => window.zelk.cycleWall(1));
      b = await boxes(page);
      assert.deepEqual(b.filter((x) => !x.hidden).map((x) => x.wall), ["B", "B"]);
      assert.equal(await page.evaluate(() => window.zelk.zoomed), null);
      assert.equal(await page.locator(".tile.zoom").count(), 0);
      assert.equal(await page.textContent('#walls button[data-wall=""]'), "Main 1");
      assert.equal(await page.textContent("#walls button.on"), "B");
      await until(async () => lastState(await t.calls())?.currentWall === "B", "the saved tab");
      await page.click('#walls button[data-wall=""]');

      // Output reaches its tile; an ended tile offers a fresh start and comes back in its place.
      const target = OPEN[2].tileId;
      await page.evaluate((id) => window.__zelkwall.emit("pty:data", { id, data: "hello from the shell" }), target);
      await until(() => page.evaluate((id) => window.zelk.tiles.find((x) => x.id === id).screenText().includes("hello from the shell"), target), "output");
      await page.evaluate((id) => window.__zelkwall.emit("pty:exit", { id, code: 0 }), target);
      await page.click(`.tile[data-id="${target}"] .tile-dead button:has-text("Start fresh")`);
      await until(async () => spawnIds(await t.calls()).length === 6, "the restarted session");
      const order = await page.evaluate(() => window.zelk.tiles.map((x) => x.id));
      assert.equal(order.length, 5);
      assert.notEqual(order[2], target);
      assert.equal(order.filter((id) => id === target).length, 0);
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("#wall .tile")].map((e) => e.dataset.id)), order);
      await until(async () => lastState(await t.calls())?.openTiles?.[2]?.tileId === order[2], "the saved place of the restarted tile");
      // An event for the replaced session is dropped.
      await page.evaluate((id) => window.__zelkwall.emit("pty:data", { id, data: "late" }), target);

      // Close asks first, then the tile leaves the wall and heads the history.
      await page.click(`.tile[data-id="${order[0]}"] .tile-btn.close`);
      await page.click('#sheetBox button.ok:has-text("Close tile")');
      await until(async () => (await page.locator("#wall .tile").count()) === 4, "the closed tile gone");
      await until(async () => lastState(await t.calls())?.closed?.[0]?.tileId === order[0], "the history entry");
      const last = (await t.calls()).filter((c) => c.cmd === "hook_tiles").at(-1).args.ids;
      assert.deepEqual(last, order.slice(1));
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });
});
