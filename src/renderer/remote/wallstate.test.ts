import { describe, expect, it } from "vitest";
import { buildWallState, promptLineOf, tailOf, wallHash, type StateTile, type WallInput } from "./wallstate";

function tile(id: string, f: Partial<StateTile> & { screen?: string } = {}): StateTile {
  const { screen = "", ...rest } = f;
  return {
    id,
    title: `t ${id}`,
    cwd: `/work/${id}`,
    isShell: false,
    status: "idle",
    booted: true,
    wall: "",
    finished: false,
    tool: "",
    feed: null,
    metrics: [],
    screenText: () => screen,
    ...rest,
  };
}

function input(tiles: StateTile[], f: Partial<WallInput> = {}): WallInput {
  return {
    tiles,
    currentWall: "",
    walls: ["Two"],
    recents: ["/a"],
    version: "1.0.8",
    isWindows: false,
    messagesOf: () => undefined,
    now: new Date("2026-01-02T03:04:05.678Z"),
    ...f,
  };
}

describe("tail", () => {
  it.each([
    ["blank runs shrink to one empty line, ends trimmed", "\n\n  a\n\n\n\nb\n\n\n\n\n  ", "a\n\nb"],
    ["two line feeds stay", "a\n\nb", "a\n\nb"],
    ["empty", "\n\n\n", ""],
  ])("%s", (_, screen, want) => {
    expect(tailOf(screen)).toBe(want);
  });

  it("keeps the last 4,000 characters", () => {
    const t = tailOf("x".repeat(3000) + "y".repeat(3000));
    expect(t).toHaveLength(4000);
    expect(t.endsWith("y".repeat(3000))).toBe(true);
  });
});

describe("lastPromptLine", () => {
  const lines = (n: number) => Array.from({ length: n }, (_, i) => `line ${i}`);
  it.each([
    ["not waiting", "idle", "Do you want to proceed?", null],
    ["waiting line near the bottom wins over later lines", "waiting", ["Do you want to proceed?", "  1. Yes  ", "  2. No", "", "   "].join("\n"), "1. Yes"],
    ["no waiting line: the last non-empty line", "waiting", "a\nb\n\n  c  \n\n", "c"],
    ["a waiting line above the last 12 is not seen", "waiting", ["Do you want to?", ...lines(12)].join("\n"), "line 11"],
    ["a waiting line among the last 12", "waiting", ["Do you want to?", ...lines(11)].join("\n"), "Do you want to?"],
    ["no lines", "waiting", "\n \n", null],
  ])("%s", (_, status, screen, want) => {
    expect(promptLineOf(status, screen)).toBe(want);
  });
});

describe("buildWallState", () => {
  it("maps each tile and the wall around them", () => {
    const s = buildWallState(
      input(
        [
          tile("a", { status: "busy", booted: false, metrics: [{ label: "L", value: "1", command: "x" } as never] }),
          tile("b", { status: "idle", booted: false, wall: "Two" }),
          tile("c", { status: "waiting", wall: "", screen: "x\n\n\n\nDo you want to go?\n", isShell: true, tool: "session ended" }),
          tile("d", { status: "exited", wall: "Two", feed: { items: [1, 2, 3, 4].map((i) => ({ title: `n${i}`, url: "", extra: 1 })) } }),
        ],
        { messagesOf: (id) => [{ role: "user", text: id, ts: "T1", tools: [] }], isWindows: true },
      ),
    );
    expect(s.v).toBe(2);
    expect(Object.keys(s)).toEqual(["v", "app", "wall", "tiles", "recents", "updated"]);
    expect(s.app).toEqual({ platform: "windows", version: "1.0.8", build: "1.0.8" });
    expect(s.wall).toEqual({ current: "", walls: ["", "Two"] });
    expect(s.updated).toBe("2026-01-02T03:04:05.678Z");
    expect(s.tiles.map((t) => [t.id, t.status, t.index, t.kind])).toEqual([
      ["a", "working", 1, "claude"],
      ["b", "booting", 1, "claude"],
      ["c", "waiting", 2, "shell"],
      ["d", "exited", 2, "claude"],
    ]);
    const [a, , c, d] = s.tiles;
    expect(Object.keys(a!)).toEqual(
      ["id", "name", "cwd", "kind", "status", "wall", "color", "index", "finished", "tool", "lastActivity", "feed", "metrics", "prompt", "tail", "messages"],
    );
    expect(a!.color).toMatch(/^[0-9A-F]{6}$/);
    expect(a!.metrics).toEqual([{ label: "L", value: "1" }]);
    expect(a!.prompt).toBeNull();
    expect(a!.messages).toHaveLength(1);
    expect(c!.messages).toEqual([]);
    expect(c!.prompt).toBe("Do you want to go?");
    expect(c!.tail).toBe("x\n\nDo you want to go?");
    expect(d!.feed).toEqual([{ title: "n1", url: "" }, { title: "n2", url: "" }, { title: "n3", url: "" }]);
    expect(d!.lastActivity).toBe(s.updated);
  });
});

describe("wallHash", () => {
  const base = () => [tile("a", { screen: "p".repeat(1000) + "q".repeat(400) }), tile("b", { wall: "Two" })];
  const hashOf = (tiles: StateTile[], f: Partial<WallInput> = {}) => wallHash(buildWallState(input(tiles, f)));
  const msgs = (text: string, ts = "T1") => () => [{ role: "user", text, ts, tools: [] }];
  const h0 = hashOf(base(), { messagesOf: msgs("hello") });

  it.each<[string, () => string]>([
    ["the tab shown", () => hashOf(base(), { currentWall: "Two", messagesOf: msgs("hello") })],
    ["the tab names", () => hashOf(base(), { walls: ["Other"], messagesOf: msgs("hello") })],
    ["the recent folders", () => hashOf(base(), { recents: [], messagesOf: msgs("hello") })],
    ["the time", () => hashOf(base(), { now: new Date(0), messagesOf: msgs("hello") })],
    ["the version", () => hashOf(base(), { version: "2", messagesOf: msgs("hello") })],
    ["a folder", () => hashOf([tile("a", { cwd: "/else", screen: "p".repeat(1000) + "q".repeat(400) }), base()[1]!], { messagesOf: msgs("hello") })],
    ["the tail before its last 400 characters", () => hashOf([tile("a", { screen: "z".repeat(1000) + "q".repeat(400) }), base()[1]!], { messagesOf: msgs("hello") })],
    ["a message's text", () => hashOf(base(), { messagesOf: msgs("changed") })],
  ])("leaves out %s", (_, other) => {
    expect(other()).toBe(h0);
  });

  it.each<[string, () => string]>([
    ["the end of the tail", () => hashOf([tile("a", { screen: "p".repeat(1000) + "q".repeat(399) + "r" }), base()[1]!], { messagesOf: msgs("hello") })],
    ["a status", () => hashOf([tile("a", { status: "waiting", screen: "p".repeat(1000) + "q".repeat(400) }), base()[1]!], { messagesOf: msgs("hello") })],
    ["a title", () => hashOf([tile("a", { title: "x", screen: "p".repeat(1000) + "q".repeat(400) }), base()[1]!], { messagesOf: msgs("hello") })],
    ["a tile's tab", () => hashOf([base()[0]!, tile("b", { wall: "" })], { messagesOf: msgs("hello") })],
    ["the last message's time", () => hashOf(base(), { messagesOf: msgs("hello", "T2") })],
    ["the number of messages", () => hashOf(base())],
    ["the tiles' order", () => hashOf(base().reverse(), { messagesOf: msgs("hello") })],
  ])("changes with %s", (_, other) => {
    expect(other()).not.toBe(h0);
  });
});

describe("reading the bottom of a buffer", () => {
  // A terminal buffer over the given lines; the whole text is what `screenText` gives.
  const termOf = (lines: string[]) => ({
    buffer: { active: { length: lines.length, getLine: (i: number) => ({ translateToString: () => lines[i]! }) } },
  });
  const screens: [string, string[]][] = [
    ["long lines", Array.from({ length: 3000 }, (_, i) => `${i} ` + "x".repeat(70) + "   ")],
    ["indented lines after blank runs", Array.from({ length: 900 }, (_, i) => (i % 7 === 0 ? "" : i % 5 === 0 ? "   " : `     step ${i} ` + "y".repeat(i % 40)))],
    ["few short lines and a prompt far up", ["Do you want to go?", ...Array.from({ length: 30 }, (_, i) => `l${i}`), "", "", ""]],
    ["an empty buffer", ["", "", ""]],
    ["a waiting line just above 4,000 characters", ["  Do you want to proceed?", ...Array.from({ length: 40 }, () => "z".repeat(99)), "1. Yes", ""]],
  ];
  it.each(screens)("%s: the same tail and prompt as from the whole text", (_, lines) => {
    const whole = lines.map((l) => l.trimEnd()).join("\n");
    const t = tile("a", { status: "waiting", screen: whole, term: termOf(lines) });
    const [fromTerm] = buildWallState(input([t])).tiles;
    const [fromText] = buildWallState(input([{ ...t, term: undefined }])).tiles;
    expect(fromTerm!.tail).toBe(fromText!.tail);
    expect(fromTerm!.prompt).toBe(fromText!.prompt);
  });
});
