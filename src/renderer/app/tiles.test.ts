// @vitest-environment jsdom
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it, vi } from "vitest";
import type { OpenTile } from "./state";
import { boot } from "./boot";
import { folderCheckLine } from "./folders";
import type { AppTile } from "./app";
import { claude, FakeTile, makeWall, settle, shell, type Wall } from "../../../tests/renderer/support/wall_fixture";

afterEach(() => {
  vi.useRealTimers();
});

const sheetBox = () => document.getElementById("sheetBox")!;
const sheetOpen = () => !document.getElementById("sheet")!.hidden;
const press = (sel: string) => sheetBox().querySelector<HTMLButtonElement>(sel)!.click();
const hookIds = (w: Wall) => w.calls.filter((c) => c.cmd === "hook_tiles").map((c) => c.args.ids);
const wallEl = () => document.getElementById("wall")!;

function saved(i: number, more: Partial<OpenTile> = {}): OpenTile {
  return {
    tileId: `id-${i}`,
    cwd: `/p/${i}`,
    name: `p${i}`,
    isShell: false,
    sessionId: null,
    wall: "",
    order: i,
    title: `title ${i}`,
    userNamed: false,
    lastPrompt: null,
    ...more,
  };
}

describe("open", () => {
  it("registers every id with the hook endpoint before the new tile starts", async () => {
    const w = makeWall();
    const a = await w.app.open(shell("/p/a"));
    w.calls.length = 0;
    const b = await w.app.open(claude("/p/b"));
    const order = w.calls.filter((c) => c.cmd === "hook_tiles" || c.cmd === "(start)").map((c) => c.cmd);
    expect(order).toEqual(["hook_tiles", "(start)"]);
    expect(hookIds(w)).toEqual([[a.id, b.id]]);
    expect(wallEl().lastElementChild).toBe(b.el);
    expect(w.app.focused).toBe(b);
    expect(w.app.state.onboarded).toBe(true);
    expect(w.app.state.openTiles.map((o) => o.tileId)).toEqual([a.id, b.id]);
  });

  it("opens and starts the tile when the hook endpoint refuses the ids, and logs the refusal", async () => {
    const w = makeWall({}, {
      hook_tiles: () => {
        throw "hook endpoint down";
      },
    });
    const a = await w.app.open(shell("/p/a"));
    expect(w.tiles()[0]!.started).toBe(true);
    expect(w.app.tiles).toEqual([a]);
    const logs = w.calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line);
    expect(logs).toContain("hook: tile ids not registered: hook endpoint down");
  });

  it("reuses a given id only while no tile has it; the same folder twice is two tiles, one recent", async () => {
    const w = makeWall({ recents: ["/x", "/p"] });
    const a = await w.app.open(shell("/p", { id: "keep-me" }));
    const b = await w.app.open(shell("/p", { id: "keep-me" }));
    expect(a.id).toBe("keep-me");
    expect(b.id).not.toBe("keep-me");
    expect(b.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(w.app.state.recents).toEqual(["/p", "/x"]);
  });

  it("keeps 24 recent folders, newest first", async () => {
    const w = makeWall({ recents: Array.from({ length: 24 }, (_, i) => `/r/${i}`) });
    await w.app.open(shell("/new"));
    expect(w.app.state.recents).toHaveLength(24);
    expect(w.app.state.recents[0]).toBe("/new");
    expect(w.app.state.recents[23]).toBe("/r/22");
  });

  it("opens on the current tab, or switches to the given one", async () => {
    const w = makeWall({ walls: ["A"], currentWall: "A" });
    const a = await w.app.open(shell("/p"));
    expect(a.wall).toBe("A");
    const m = await w.app.open(shell("/q", { wall: "" }));
    expect(m.wall).toBe("");
    expect(w.app.state.currentWall).toBe("");
    expect(w.app.visible()).toEqual([m]);
  });

  it("takes a user-given title of the folder, and an explicit title over it", async () => {
    const w = makeWall({ tileNames: { "/p": "Mine" } });
    await w.app.open(shell("/p"));
    await w.app.open(shell("/p", { title: "Given" }));
    await w.app.open(shell("/q"));
    expect(w.tiles().map((t) => [t.options.title, t.options.userNamed])).toEqual([
      ["Mine", true],
      ["Given", true],
      [undefined, false],
    ]);
  });
});

describe("close", () => {
  it("asks for a running tile; cancel leaves everything as it was", async () => {
    const w = makeWall();
    const t = await w.app.open(claude("/p", { title: "Work" }));
    const p = w.app.close(t);
    await settle();
    expect(sheetBox().querySelector("h2")!.textContent).toBe('Close "Work"?');
    expect(sheetBox().textContent).toContain("The conversation stays on disk and can be continued from History.");
    expect(sheetBox().querySelector(".ok")!.textContent).toBe("Close tile");
    press(".cancel");
    await p;
    expect(w.app.tiles).toEqual([t]);
    expect(w.app.state.closed).toEqual([]);
    expect(w.tiles()[0]!.killed).toBe(false);
  });

  it("closes after yes: into the history, killed before the ids are registered again", async () => {
    const w = makeWall();
    const keep = await w.app.open(shell("/keep"));
    const t = await w.app.open(shell("/p"));
    w.calls.length = 0;
    const p = w.app.close(t);
    await settle();
    expect(sheetBox().textContent).toContain("The shell and anything running in it will end.");
    press(".ok");
    await p;
    expect(w.calls.filter((c) => c.cmd === "(kill)" || c.cmd === "hook_tiles").map((c) => c.cmd)).toEqual(["(kill)", "hook_tiles"]);
    expect(hookIds(w)).toEqual([[keep.id]]);
    expect(w.app.tiles).toEqual([keep]);
    expect(t.el.isConnected).toBe(false);
    expect(w.app.state.closed[0]).toMatchObject({ tileId: t.id, cwd: "/p", name: "p (shell)", isShell: true, order: 0 });
    expect(typeof w.app.state.closed[0]!.closedAt).toBe("number");
    expect(w.app.state.openTiles.map((o) => o.tileId)).toEqual([keep.id]);
    expect(w.app.focused).toBe(keep);
  });

  it("gives the keyboard to the tile that takes the closed one's place on its tab", async () => {
    const w = makeWall();
    const a = await w.app.open(shell("/a"));
    const b = await w.app.open(shell("/b"));
    const c = await w.app.open(shell("/c"));
    const other = await w.app.open(shell("/o", { wall: "Other" }));
    w.app.showWall("");
    const fake = (t: AppTile) => w.tiles().find((f) => f.id === t.id)!;
    w.app.focus(b);
    const before = fake(c).focused;
    await w.app.close(b, false);
    expect(w.app.focused).toBe(c);
    expect(fake(c).focused).toBe(before + 1);
    expect(c.el.classList.contains("focus")).toBe(true);
    // the last one closed: the one before it
    await w.app.close(c, false);
    expect(w.app.focused).toBe(a);
    // an unfocused tile closed: the focus stays where it is
    const d = await w.app.open(shell("/d"));
    w.app.focus(a);
    await w.app.close(d, false);
    expect(w.app.focused).toBe(a);
    // the last tile of the tab: nothing on another tab takes it
    await w.app.close(a, false);
    expect(w.app.focused).toBeNull();
    expect(fake(other).el.classList.contains("focus")).toBe(false);
  });

  it("hands the keyboard over on a close without clearing the new tile's done mark, behind a sheet too", async () => {
    const w = makeWall();
    const a = await w.app.open(shell("/a"));
    const b = await w.app.open(shell("/b"));
    const c = await w.app.open(shell("/c"));
    const fake = (t: AppTile) => w.tiles().find((f) => f.id === t.id)!;
    fake(b).finished = true;
    fake(c).finished = true;
    w.app.focus(a);
    await w.app.close(a, false);
    expect(w.app.focused).toBe(b);
    w.app.onChange(b); // the tile reports its next status reading
    expect(fake(b).finished).toBe(true);

    // with a sheet open only the mark moves, and the mark stays too
    void w.app.close(b);
    await settle();
    expect(sheetOpen()).toBe(true);
    await w.app.close(b, false);
    expect(w.app.focused).toBe(c);
    w.app.onChange(c);
    expect(fake(c).finished).toBe(true);
    press(".cancel");
    await settle();
  });

  it("does not ask for an ended tile or when told not to", async () => {
    const w = makeWall();
    const a = await w.app.open(shell("/a"));
    const b = await w.app.open(shell("/b"));
    a.status = "exited";
    await w.app.close(a);
    await w.app.close(b, false);
    expect(sheetOpen()).toBe(false);
    expect(w.app.tiles).toEqual([]);
    expect(wallEl().classList.contains("empty")).toBe(true);
  });

  it("closing the zoomed tile leaves no tile dimmed", async () => {
    const w = makeWall();
    await w.app.open(shell("/a"));
    const b = await w.app.open(shell("/b"));
    w.app.toggleZoom(b);
    await w.app.close(b, false);
    expect(w.app.zoomed).toBeNull();
    expect(wallEl().classList.contains("zoomed")).toBe(false);
  });

  it("keeps the newest 60 closed tiles", async () => {
    const old = Array.from({ length: 60 }, (_, i) => ({ ...saved(i), closedAt: 1000 - i }));
    const w = makeWall({ closed: old });
    const t = await w.app.open(shell("/new"));
    await w.app.close(t, false);
    expect(w.app.state.closed).toHaveLength(60);
    expect(w.app.state.closed[0]!.tileId).toBe(t.id);
    expect(w.app.state.closed[59]!.tileId).toBe("id-58");
  });
});

describe("restart", () => {
  it("puts the new tile in the old one's place, on its tab, without a history entry", async () => {
    const w = makeWall({ walls: ["A"], currentWall: "A" });
    for (let i = 0; i < 5; i++) await w.app.open(shell(`/p/${i}`));
    const old = w.app.tiles[2]!;
    w.app.toggleZoom(old);
    w.calls.length = 0;
    await w.app.restart(old, false);
    const fresh = w.app.tiles[2]!;
    expect(fresh).not.toBe(old);
    expect(fresh.id).not.toBe(old.id);
    expect(fresh.wall).toBe("A");
    expect(fresh.cwd).toBe("/p/2");
    expect(fresh.name).toBe("2 (shell)");
    expect(w.app.tiles).toHaveLength(5);
    expect([...wallEl().children]).toEqual(w.app.tiles.map((t) => t.el));
    expect(w.app.state.openTiles.map((o) => o.cwd)).toEqual(["/p/0", "/p/1", "/p/2", "/p/3", "/p/4"]);
    expect(w.app.state.closed).toEqual([]);
    expect(w.app.zoomed).toBeNull();
    expect(wallEl().classList.contains("zoomed")).toBe(false);
    const seq = w.calls.filter((c) => ["(kill)", "hook_tiles", "(start)"].includes(c.cmd)).map((c) => c.cmd);
    expect(seq).toEqual(["(kill)", "hook_tiles", "(start)"]);
    expect(hookIds(w)[0]).not.toContain(old.id);
  });

  it.each([
    ["resume with a known conversation", true, "sess-1", "last", { resume: "sess-1", continueLatest: false }],
    ["resume without one but with a last prompt", true, null, "last", { resume: null, continueLatest: true }],
    ["resume with neither", true, null, null, { resume: null, continueLatest: false }],
    ["start fresh", false, "sess-1", "last", { resume: null, continueLatest: false }],
  ])("%s", async (_, resume, sessionId, lastPrompt, want) => {
    const w = makeWall();
    const old = await w.app.open(claude("/p", { lastPrompt }));
    old.claudeSessionId = sessionId;
    await w.app.restart(old, resume);
    const o = w.tiles()[1]!.options;
    expect({ resume: o.resume, continueLatest: o.continueLatest }).toEqual(want);
    expect([o.lastPrompt, o.carryOver, o.id === old.id]).toEqual([lastPrompt, true, false]);
  });

  it("keeps the keyboard in the restarted tile's terminal", async () => {
    // Stands in for the terminal's input, which the wall focuses when a tile opens.
    const focus = vi.spyOn(FakeTile.prototype, "focus").mockImplementation(function (this: FakeTile) {
      const input = this.el.querySelector("textarea") ?? this.el.appendChild(document.createElement("textarea"));
      input.focus();
    });
    const w = makeWall();
    for (let i = 0; i < 3; i++) await w.app.open(shell(`/p/${i}`));
    await w.app.restart(w.app.tiles[1]!, false);
    focus.mockRestore();
    const fresh = w.tiles()[3]!;
    expect(w.app.tiles[1]).toBe(fresh as unknown as AppTile);
    expect(document.activeElement).toBe(fresh.el.querySelector("textarea"));
  });

  it("a conversation that cannot be resumed starts fresh in the same tile: same id, place, tab and title", async () => {
    const w = makeWall({ walls: ["B"] });
    for (let i = 0; i < 3; i++) await w.app.open(claude(`/p/${i}`, { wall: "B", resume: `s${i}`, title: `t${i}` }));
    const old = w.app.tiles[1]!;
    old.claudeSessionId = "s1";
    w.app.onResumeFailed(old);
    await settle();
    const fresh = w.app.tiles[1]!;
    expect(fresh).not.toBe(old);
    expect([fresh.id, fresh.wall, fresh.title, fresh.cwd]).toEqual([old.id, "B", "t1", "/p/1"]);
    const o = (fresh as unknown as FakeTile).options;
    expect([o.resume, o.continueLatest]).toEqual([null, false]);
    expect(w.app.state.openTiles.map((t) => t.tileId)).toEqual(w.app.tiles.map((t) => t.id));
    expect(w.app.state.closed).toEqual([]);
  });

  it("a tile opened while a sheet has the keyboard takes only the mark", async () => {
    const w = makeWall();
    const a = await w.app.open(shell("/a"));
    void w.app.close(a);
    await settle();
    expect(sheetOpen()).toBe(true);
    const b = await w.app.open(shell("/b"));
    const fake = w.tiles().find((f) => f.id === b.id)!;
    expect([w.app.focused, b.el.classList.contains("focus"), fake.focused]).toEqual([b, true, 0]);
    press(".cancel");
    await settle();
  });

  it("a fresh start in place leaves the keyboard where the user had it", async () => {
    const w = makeWall();
    const [a, b] = [await w.app.open(claude("/p/a")), await w.app.open(claude("/p/b"))];
    w.app.focus(a);
    w.app.onResumeFailed(b);
    await settle();
    expect(w.app.tiles[1]!.id).toBe(b.id);
    expect([w.app.focused, a.el.classList.contains("focus")]).toEqual([a, true]);
    // the tile that had the keyboard keeps it as the fresh one
    w.app.focus(w.app.tiles[1]!);
    w.app.onResumeFailed(w.app.tiles[1]!);
    await settle();
    expect(w.app.focused).toBe(w.app.tiles[1]);
  });

  it("carries only a pinned title", async () => {
    const w = makeWall();
    const pinned = await w.app.open(claude("/p", { title: "Mine", userNamed: true }));
    const loose = await w.app.open(claude("/q"));
    loose.title = "from the screen";
    await w.app.restart(pinned, false);
    await w.app.restart(loose, false);
    expect(w.tiles().slice(2).map((t) => [t.options.title, t.options.userNamed])).toEqual([
      ["Mine", true],
      [undefined, false],
    ]);
  });
});

describe("restore", () => {
  it("reopens in saved order under saved ids, on saved tabs; a missing folder goes to the history", async () => {
    const entries = [
      saved(2, { wall: "B", isShell: true, name: "p2 (shell)" }),
      saved(0, { sessionId: "s0" }),
      saved(1, { lastPrompt: "go on" }),
      saved(3),
    ];
    const seen: string[] = [];
    const w = makeWall({ openTiles: entries, walls: ["B"], closed: [{ ...saved(9), closedAt: 1 }] }, {}, (o, make) => {
      seen.push(JSON.stringify(w.app.state.openTiles));
      return make(o);
    });
    for (const f of ["/p/0", "/p/2", "/p/3"]) w.folders.add(f);
    w.app.restoring = true;
    await w.app.restore();

    expect(w.app.restoring).toBe(false);
    expect(w.app.tiles.map((t) => t.id)).toEqual(["id-0", "id-2", "id-3"]);
    expect(w.app.tiles.map((t) => t.wall)).toEqual(["", "B", ""]);
    expect(w.app.state.currentWall).toBe("");
    // The saved list is rewritten once, at the end.
    expect(new Set(seen)).toEqual(new Set([JSON.stringify(entries)]));
    expect(w.app.state.openTiles.map((o) => [o.tileId, o.order])).toEqual([
      ["id-0", 0],
      ["id-2", 1],
      ["id-3", 2],
    ]);
    expect(w.tiles().map((t) => [t.options.resume, t.options.continueLatest, t.options.name, t.options.carryOver])).toEqual([
      ["s0", false, "p0", true],
      [null, false, "p2", true],
      [null, false, "p3", true],
    ]);
    expect(w.app.state.closed.map((c) => c.tileId)).toEqual(["id-1", "id-9"]);
    expect(w.app.state.closed[0]!.closedAt).toBeGreaterThan(1e9);
    const logs = w.calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line);
    expect(logs).toContain("reopen: folder missing, kept in history: /p/1");
    const lines = w.calls.filter((c) => c.cmd === "run_shell");
    expect(lines.map((c) => c.args.line)).toEqual(["/p/0", "/p/1", "/p/2", "/p/3"].map((f) => `[ -d '${f}' ] && echo ok`));
    expect(lines.every((c) => c.args.cwd === "" && c.args.timeoutMs === 5000)).toBe(true);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Folder not found");
    expect(sheetBox().textContent).toContain("/p/1 is gone, so its tile was not reopened.");
    press("button[data-i]");
  });

  it("names every folder that is gone in one notice", async () => {
    const w = makeWall({ openTiles: [saved(0), saved(1), saved(2), saved(3, { cwd: "/p/1" })] });
    w.folders.add("/p/2");
    w.app.restoring = true;
    await w.app.restore();
    expect(w.app.tiles.map((t) => t.cwd)).toEqual(["/p/2"]);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Folders not found");
    expect(sheetBox().textContent).toContain("These folders are gone, so their tiles were not reopened: /p/0, /p/1.");
    press("button[data-i]");
  });

  it("says nothing when every folder is there", async () => {
    const w = makeWall({ openTiles: [saved(0)] });
    w.folders.add("/p/0");
    w.app.restoring = true;
    await w.app.restore();
    expect(sheetOpen()).toBe(false);
  });

  it("counts a failed folder check as missing", async () => {
    const w = makeWall({ openTiles: [saved(0)] }, {});
    window.__zelkwall = { invoke: async (cmd) => (cmd === "run_shell" ? Promise.reject("no runner") : null) };
    await w.app.restore();
    expect(w.app.tiles).toEqual([]);
    expect(w.app.state.closed.map((c) => c.tileId)).toEqual(["id-0"]);
  });

  it("after the page before died: running tiles take their sessions over, ids kept registered, the rest ends", async () => {
    // id-0 still runs though its folder is gone; id-1 no longer runs; "stray" has no saved tile.
    const w = makeWall({ openTiles: [saved(0), saved(1)] });
    w.folders.add("/p/1");
    for (const id of ["id-0", "stray"]) w.app.running.add(id);
    await w.app.restore();
    expect(w.app.tiles.map((t) => t.id)).toEqual(["id-0", "id-1"]);
    expect(w.tiles().map((t) => t.options.attach)).toEqual([true, false]);
    expect(w.calls.filter((c) => c.cmd === "run_shell").map((c) => c.args.line)).toEqual(["[ -d '/p/1' ] && echo ok"]);
    // While tiles come back, the ids still running stay known to the hook endpoint.
    expect(hookIds(w)).toEqual([["id-0", "stray"], ["id-0", "id-1", "stray"], ["id-0", "id-1"]]);
    expect(w.calls.filter((c) => c.cmd === "pty_kill").map((c) => c.args.id)).toEqual(["stray"]);
    const logs = w.calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line);
    expect(logs).toContain("reopen: running session of no saved tile ended: stray");
    expect(w.app.running.size).toBe(0);
  });

  it("goes on past an entry that cannot be opened", async () => {
    const w = makeWall({ openTiles: [saved(0), saved(1)] }, {}, (o, make) => {
      if (o.id === "id-0") throw new Error("broken");
      return make(o);
    });
    w.folders.add("/p/0").add("/p/1");
    await w.app.restore();
    expect(w.app.tiles.map((t) => t.id)).toEqual(["id-1"]);
  });
});

describe("folder check line", () => {
  const dir = mkdtempSync(join(tmpdir(), "zelk-wall-"));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));
  const run = (line: string) => execFileSync("sh", ["-c", line], { cwd: dir, encoding: "utf8" });
  const runOk = (line: string) => {
    try {
      return run(line);
    } catch {
      return "";
    }
  };

  it.each([["it's here"], ["'; touch pwned; echo '"], ["a'b'c $(touch pwned2) `touch pwned3`"], ["new\nline"]])(
    "%j is one word to the shell",
    (name) => {
      const folder = join(dir, name);
      expect(runOk(folderCheckLine(folder, false))).toBe("");
      mkdirSync(folder);
      expect(run(folderCheckLine(folder, false))).toBe("ok\n");
      for (const f of ["pwned", "pwned2", "pwned3"]) expect(existsSync(join(dir, f))).toBe(false);
    },
  );

  it("quotes for PowerShell with every single quote mark doubled", () => {
    expect(folderCheckLine("C:\\it's \u2019x", true)).toBe("if (Test-Path -LiteralPath 'C:\\it''s \u2019\u2019x') { 'ok' }");
  });
});

describe("titles", () => {
  it("stores a user-given title per folder, never for the home folder", async () => {
    const w = makeWall();
    const home = await w.app.open(shell("/home/u"));
    const work = await w.app.open(shell("/work"));
    for (const t of [home, work]) {
      t.title = "Named";
      t.userNamed = true;
      t.pinnedTitle = true;
      w.app.onTitle(t);
    }
    expect(w.app.state.tileNames).toEqual({ "/work": "Named" });
    const next = await w.app.open(shell("/work"));
    expect([next.title, next.userNamed]).toEqual(["Named", true]);

    // A title that is neither the user's nor pinned drops the folder's entry.
    work.userNamed = false;
    work.pinnedTitle = false;
    w.app.onTitle(work);
    expect(w.app.state.tileNames).toEqual({});
    expect(w.app.state.openTiles.map((o) => o.title)).toEqual(["Named", "Named", "Named"]);
  });

  it("renames through the sheet and gives the terminal back the keyboard, also after a cancel", async () => {
    const w = makeWall();
    const t = await w.app.open(shell("/p"));
    const fake = w.tiles()[0]!;
    const before = fake.focused;
    let p = w.app.renameTile(t);
    await settle();
    expect(sheetBox().querySelector<HTMLInputElement>("#askText")!.value).toBe("p (shell)");
    press(".cancel");
    await p;
    expect(fake.renamedTo).toBeNull();
    p = w.app.renameTile(t);
    await settle();
    sheetBox().querySelector<HTMLInputElement>("#askText")!.value = "New name";
    press(".ok");
    await p;
    expect(fake.renamedTo).toBe("New name");
    expect(fake.focused).toBe(before + 2);
  });
});

describe("events", () => {
  it("routes session output to its tile and drops it for a closed one", async () => {
    const w = makeWall({}, { state_get: {}, launch_open: [[], []], home_dir: "/home/u", hook_port: 7790, app_version: "1" });
    // The boot's periodic work stays on fake timers and ends with this test.
    vi.useFakeTimers();
    await boot(w.app);
    const a = await w.app.open(shell("/a"));
    const b = await w.app.open(shell("/b"));
    await w.app.close(b, false);
    const emit = window.__zelkwall!.emit!;
    emit("pty:data", { id: a.id, data: "hello" });
    emit("pty:data", { id: b.id, data: "late" });
    emit("pty:exit", { id: b.id, code: 0 });
    emit("pty:exit", { id: a.id, code: 3 });
    const [fa, fb] = w.tiles();
    expect(fa!.received).toEqual(["hello"]);
    expect(fa!.exitCode).toBe(3);
    expect(fb!.received).toEqual([]);
    expect(fb!.exitCode).toBeUndefined();
  });

  it("a tile's change updates the counts and clears the done mark of the tile in view", async () => {
    const w = makeWall();
    const a = await w.app.open(shell("/a"));
    const b = await w.app.open(shell("/b"));
    const heard: string[] = [];
    w.app.tilesChanged.on((c) => void heard.push(c));
    a.finished = true;
    b.finished = true;
    w.app.onChange(a);
    w.app.onChange(b);
    expect([a.finished, b.finished]).toEqual([true, false]);
    expect(document.getElementById("counts")!.textContent).toContain("1 done");
    expect(new Set(heard)).toEqual(new Set(["changed"]));
  });
});
