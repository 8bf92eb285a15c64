// @vitest-environment jsdom
// Saved records of the wrong shape: the wall still boots, opens, closes and lays out, and a
// saved tile that cannot come back is kept in the history.
import { afterEach, describe, expect, it } from "vitest";
import { makeTile as makeRealTile } from "../../../tests/renderer/support/agent_fixture";
import { App } from "./app";
import { mergeState, SAVED_PROMPT_MAX } from "./state";
import { FakeTile, makeWall, settle, shell, type Wall } from "../../../tests/renderer/support/wall_fixture";

afterEach(() => {
  document.getElementById("sheet")?.setAttribute("hidden", "");
});

const logs = (w: Wall) => w.calls.filter((c) => c.cmd === "log_line").map((c) => String(c.args.line));
const entry = (more: Record<string, unknown>) => ({
  tileId: "id-1",
  cwd: "/p/a",
  name: "a",
  isShell: true,
  sessionId: null,
  wall: "",
  order: 0,
  title: "a",
  userNamed: false,
  lastPrompt: null,
  ...more,
});

describe("a wall on a damaged record", () => {
  it.each<[string, Record<string, unknown>]>([
    ["recents an object", { recents: {} }],
    ["walls an object", { walls: {} }],
    ["walls a number", { walls: 5 }],
    ["closed an object", { closed: {} }],
    ["currentWall null", { currentWall: null }],
    ["a folder title that is a number", { tileNames: { "/p/a": 5 } }],
    ["history entries of every shape", { closed: [5, null, "x", { cwd: 3 }, entry({ lastPrompt: 7 })] }],
  ])("%s: boots, opens, shows, closes", async (_what, saved) => {
    const w = makeWall({ openTiles: [entry({ tileId: "saved" })], ...saved });
    w.folders.add("/p/a");
    w.app.restoring = true; // as the boot runs it
    await w.app.restore();
    expect(w.app.visible().map((t) => t.id)).toEqual(["saved"]);
    w.app.renderWalls();
    w.app.relayout();
    w.app.empty.render();

    const t = await w.app.open(shell("/p/a", { carryOver: true }));
    expect(w.tiles().at(-1)?.started).toBe(true);
    expect(typeof t.title).toBe("string");
    expect(w.app.visible()).toContain(t);
    expect(w.app.state.recents[0]).toBe("/p/a");

    w.app.showWall("");
    w.app.history.open();
    expect(document.getElementById("sheetBox")!.textContent).toContain("Closed tiles");

    await w.app.close(t, false);
    expect((w.tiles().at(-1) as FakeTile).killed).toBe(true);
    expect(w.app.tiles).not.toContain(t);
    expect(w.app.state.closed[0]?.tileId).toBe(t.id);
    expect(Array.isArray(w.app.state.walls) && Array.isArray(w.app.state.openTiles)).toBe(true);
  });
});

describe("restoring saved tiles of the wrong shape", () => {
  it("reopens an entry whose fields have other types, with each field of its type", async () => {
    const w = makeWall({
      openTiles: [{ tileId: 5, cwd: "/p/a", name: 3, isShell: "yes", sessionId: 9, wall: null, order: "2", title: 7, lastPrompt: {} }],
    });
    w.folders.add("/p/a");
    await w.app.restore();
    const [t] = w.tiles();
    expect(t?.options).toMatchObject({ cwd: "/p/a", name: "", isShell: false, wall: "", resume: null, lastPrompt: null, userNamed: false });
    expect(t?.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(w.app.state.openTiles).toHaveLength(1);
  });

  it("keeps a tile that cannot be reopened in the history with its session id; the others come back", async () => {
    const w = makeWall(
      {
        openTiles: [
          entry({ tileId: "bad", cwd: "/p/bad", sessionId: "s-bad", isShell: false, order: 0 }),
          entry({ tileId: "nowhere", cwd: 42, sessionId: "s-nowhere", order: 1 }),
          "not a tile",
          entry({ tileId: "good", cwd: "/p/a", order: 2 }),
        ],
      },
      {},
      (o, make) => {
        if (o.cwd === "/p/bad") throw new TypeError("cannot read the saved tile");
        return make(o);
      },
    );
    w.folders.add("/p/a").add("/p/bad");
    await w.app.restore();

    expect(w.app.tiles.map((t) => t.id)).toEqual(["good"]);
    expect(w.app.state.openTiles.map((o) => o.tileId)).toEqual(["good"]);
    expect(w.app.state.closed.map((c) => [c.tileId, c.cwd, c.sessionId])).toEqual([
      ["nowhere", "", "s-nowhere"],
      ["bad", "/p/bad", "s-bad"],
    ]);
    expect(w.app.state.closed.every((c) => typeof c.closedAt === "number")).toBe(true);
    const lines = logs(w);
    expect(lines.some((l) => l.startsWith("reopen failed, kept in history: /p/bad: TypeError"))).toBe(true);
    expect(lines).toContain("reopen: folder missing, kept in history: ");
    expect(lines).toContain('reopen: saved tile unreadable, dropped: "not a tile"');
  });

  it("keeps a long last prompt at its bound, from the record and from a tile", async () => {
    const huge = "refactor the cart ".repeat(90_000); // about 1.6 MB
    const w = makeWall({ openTiles: [entry({ lastPrompt: huge })] });
    w.folders.add("/p/a");
    await w.app.restore();
    expect(w.tiles()[0]?.lastPrompt?.length).toBeLessThanOrEqual(SAVED_PROMPT_MAX);

    const t = await w.app.open(shell("/p/a"));
    (t as unknown as FakeTile).lastPrompt = huge;
    w.app.saveOpenTiles();
    await w.app.close(t, false);
    const sent = JSON.stringify(w.app.state);
    expect(sent.length).toBeLessThan(3 * SAVED_PROMPT_MAX + 2000);
    expect(w.app.state.closed[0]?.lastPrompt?.startsWith("refactor the cart refactor")).toBe(true);
  });
});

describe("a real tile over saved numbers and feeds of the wrong shape", () => {
  it("is made without a throw and shows what is sound", async () => {
    const app = new App();
    app.state = mergeState({
      tileFeeds: { "/p": { label: 5, command: "c", items: [] }, "/q": { label: "News", command: "c", every: "x", items: [5, { title: 3 }, { title: "Hi", url: "javascript:x" }] } },
      tileMetrics: { "/p": [{ label: 5 }, { label: "Open", value: 3, command: ["x"], updatedAt: "now" }, null] },
    });
    const p = makeRealTile({ cwd: "/p", carryOver: true }, app);
    expect(p.feed).toBeNull();
    expect(p.metrics).toEqual([{ label: "Open", value: "", command: null, every: null, updatedAt: null }]);
    const q = makeRealTile({ cwd: "/q", carryOver: true }, app);
    expect(q.feed).toEqual({ label: "News", command: "c", every: 120, items: [{ title: "Hi", url: "" }], updatedAt: null });
    expect(q.el.querySelector(".feed-item")?.textContent).toContain("Hi");
    await settle();
    p.kill();
    q.kill();
  });
});
