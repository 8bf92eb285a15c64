// The built page at the window's minimum size (900 x 560): ended tiles' end panels, the
// tile headers, the header bar and the sheets are neither cut nor overlapping. Screenshots
// go to $ZK_SHOT_DIR when it is set.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { builtPage, openPage, SHELL_TILE_HOST, until } from "./lib/page.mjs";

const built = builtPage();
const VIEW = { width: 900, height: 560 };
const LONG_TITLE = "Refactor the checkout flow and the payment provider behind it";
const LONG_PROMPT = "please refactor the whole checkout flow so that the payment provider can be swapped ".repeat(5);

const agentTile = (i) => ({
  tileId: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
  cwd: `/work/a-project-with-a-rather-long-name-${i}`,
  name: `a-project-with-a-rather-long-name-${i}`,
  isShell: false,
  sessionId: null,
  wall: "",
  order: i,
  title: `${LONG_TITLE} ${i}`,
  userNamed: true,
  lastPrompt: LONG_PROMPT,
});

async function shot(page, name) {
  const dir = process.env.ZK_SHOT_DIR;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: join(dir, `small-${name}.png`) });
}

// Rectangles of the page's elements, and the checks on them (half a pixel of rounding).
const inside = (a, b) => a.x >= b.x - 0.5 && a.y >= b.y - 0.5 && a.x + a.w <= b.x + b.w + 0.5 && a.y + a.h <= b.y + b.h + 0.5;
const apart = (a, b) => a.x + a.w <= b.x + 0.5 || b.x + b.w <= a.x + 0.5 || a.y + a.h <= b.y + 0.5 || b.y + b.h <= a.y + 0.5;
const box = (r) => `${Math.round(r.x)},${Math.round(r.y)} ${Math.round(r.w)}x${Math.round(r.h)}`;

function assertApart(named, what) {
  for (let i = 0; i < named.length; i++)
    for (let j = i + 1; j < named.length; j++)
      assert.ok(apart(named[i].r, named[j].r), `${what}: ${named[i].name} ${box(named[i].r)} overlaps ${named[j].name} ${box(named[j].r)}`);
}

// Every visible tile: its header's parts and its end panel's parts with their rectangles.
const tileParts = (page) =>
  page.evaluate(() => {
    const r = (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.x, y: b.y, w: b.width, h: b.height };
    };
    return [...document.querySelectorAll("#wall .tile:not([hidden])")].map((t) => {
      const dead = t.querySelector(".tile-dead");
      return {
        tile: r(t),
        head: r(t.querySelector(".tile-head")),
        headParts: [...t.querySelector(".tile-head").children].map((e) => ({ name: e.className, r: r(e) })),
        body: r(t.querySelector(".tile-body")),
        dead: r(dead),
        scrolls: dead.scrollHeight > dead.clientHeight + 1,
        deadParts: [...dead.querySelectorAll(".dead-title, .dead-detail, .btn")].map((e) => ({ name: e.textContent.slice(0, 20), r: r(e) })),
        buttons: [...dead.querySelectorAll(".btn")].map((e) => e.textContent),
      };
    });
  });

async function endedWall(n) {
  const tiles = Array.from({ length: n }, (_, i) => agentTile(i));
  const t = await openPage(built.browser, built.server.url, {
    host: { state_get: { openTiles: tiles, walls: ["Work", "Side project"] }, ...SHELL_TILE_HOST },
    viewport: VIEW,
  });
  await until(async () => (await t.calls()).filter((c) => c.cmd === "pty_spawn").length === n, `${n} sessions`);
  for (const { tileId } of tiles) {
    await t.page.evaluate((id) => {
      window.__zelkwall.emit("hook:event", { route: "hook", tile: id, event: "SessionStart", body: { session_id: `s-${id}` } });
      window.__zelkwall.emit("pty:exit", { id, code: 0 });
    }, tileId);
  }
  await until(() => t.page.evaluate((k) => document.querySelectorAll(".tile-dead:not([hidden])").length === k, n), "the end panels");
  return t;
}

describe("the minimum window size", () => {
  // Up to nine tiles (three rows) every panel shows whole; more tiles leave panels so
  // small that theirs scrolls, still inside the tile's body.
  for (const n of [1, 2, 4, 6, 9, 16]) {
    it(`${n} ended tiles: end panels and headers whole, nothing over the header`, async () => {
      const t = await endedWall(n);
      try {
        await shot(t.page, `ended-${n}`);
        const parts = await tileParts(t.page);
        assert.equal(parts.length, n);
        for (const [i, p] of parts.entries()) {
          const what = `tile ${i} of ${n}`;
          assert.ok(inside(p.tile, { x: 0, y: 0, w: VIEW.width, h: VIEW.height }), `${what} leaves the window: ${box(p.tile)}`);
          for (const h of p.headParts) assert.ok(inside(h.r, p.head), `${what}: header part ${h.name} ${box(h.r)} outside ${box(p.head)}`);
          assertApart(p.headParts.filter((h) => h.r.w > 0), `${what} header`);
          assert.deepEqual(p.buttons, ["Continue where it left off", "Start fresh"]);
          assert.ok(inside(p.dead, p.body), `${what}: end panel ${box(p.dead)} outside the body ${box(p.body)}`);
          assert.ok(p.dead.y >= p.head.y + p.head.h, `${what}: end panel over the header`);
          if (n > 9) {
            // Too small for all of it: it starts at the panel's top and scrolls, never rising above it.
            for (const d of p.deadParts) assert.ok(d.r.y >= p.dead.y - 0.5, `${what}: "${d.name}" rises above the panel`);
            continue;
          }
          assert.equal(p.scrolls, false, `${what}: the end panel does not fit`);
          for (const d of p.deadParts) assert.ok(inside(d.r, p.dead), `${what}: "${d.name}" ${box(d.r)} cut by the panel ${box(p.dead)}`);
          assertApart(p.deadParts, `${what} end panel`);
        }
      } finally {
        await t.close();
      }
    });
  }

  it("the header bar keeps every control whole beside many tabs", async () => {
    const walls = ["Work", "Side project", "Clients and invoices", "Experiments", "Reading list", "Another tab"];
    const t = await openPage(built.browser, built.server.url, { host: { state_get: { walls }, ...SHELL_TILE_HOST }, viewport: VIEW });
    try {
      await until(() => t.page.evaluate(() => document.querySelectorAll("#walls button").length >= 7), "the tabs");
      await shot(t.page, "bar");
      const got = await t.page.evaluate(() => {
        const r = (e) => {
          const b = e.getBoundingClientRect();
          return { x: b.x, y: b.y, w: b.width, h: b.height };
        };
        const walls = document.querySelector("#walls");
        const items = [document.querySelector(".brand"), walls, ...document.querySelector(".bar-right").children];
        return {
          bar: r(document.querySelector("#bar")),
          items: items.filter((e) => !e.hidden).map((e) => ({ name: e.id || e.className, r: r(e), cut: e !== walls && e.scrollWidth > e.clientWidth + 1 })),
        };
      });
      for (const it of got.items) {
        assert.ok(inside(it.r, got.bar), `${it.name} ${box(it.r)} outside the bar ${box(got.bar)}`);
        assert.equal(it.cut, false, `${it.name} is cut`);
      }
      assertApart(got.items, "header bar");
    } finally {
      await t.close();
    }
  });

  it("the picker, the history, the guide, the close question and settings stay in the window; the picker, the history and the question fit whole", async () => {
    const closed = Array.from({ length: 12 }, (_, i) => ({ ...agentTile(i), sessionId: "s", closedAt: 1 }));
    const projects = Array.from({ length: 30 }, (_, i) => ({ dir: `/work/project-${i}`, name: `project-${i}`, keywords: "" }));
    const t = await openPage(built.browser, built.server.url, {
      host: { state_get: { closed, openTiles: [{ ...agentTile(0), isShell: true, name: "shell (shell)" }] }, list_projects: projects, ...SHELL_TILE_HOST },
      viewport: VIEW,
    });
    try {
      await until(async () => (await t.calls()).some((c) => c.cmd === "pty_spawn"), "the tile");
      const sheets = [
        ["picker", "picker.open(false)", true],
        ["history", "history.open()", true],
        ["guide", "keys.openGuide()", false],
        ["close", "close(window.zelk.tiles[0])", true],
        ["settings", "settings.open()", false],
      ];
      for (const [name, call, whole] of sheets) {
        await t.page.evaluate((c) => void new Function(`return window.zelk.${c}`)(), call);
        await until(() => t.page.evaluate(() => !document.querySelector("#sheet").hidden), `the ${name} sheet`);
        if (name === "picker") await until(() => t.page.evaluate(() => document.querySelectorAll("#pickList button").length > 10), "the projects");
        await shot(t.page, `sheet-${name}`);
        const s = await t.page.evaluate(() => {
          const b = document.querySelector("#sheetBox");
          const r = b.getBoundingClientRect();
          return { r: { x: r.x, y: r.y, w: r.width, h: r.height }, scrolls: b.scrollHeight > b.clientHeight + 1 };
        });
        assert.ok(inside(s.r, { x: 0, y: 0, w: VIEW.width, h: VIEW.height }), `the ${name} sheet ${box(s.r)} leaves the window`);
        if (whole) assert.equal(s.scrolls, false, `the ${name} sheet does not fit whole`);
        await t.page.keyboard.press("Escape");
        await until(() => t.page.evaluate(() => document.querySelector("#sheet").hidden), `the ${name} sheet to close`);
      }
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });
});
