// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "./index";
import { newKey, seal } from "../e2e";
import { Tile } from "../tile";
import { Lifetime } from "../tile/lifetime";
import type { RealtimeLink } from "../remote/realtime";
import { RemoteLink } from "./remote";
import { PhoneCommands, type CommandWall } from "./remote_commands";
import type { OpenOptions } from "./tiles";
import { makeApp, makeTile, remoteWall, setupPage, teardownPage } from "../../../tests/renderer/support/testpage";

let KEY: string;
beforeEach(async () => {
  KEY = KEY ?? (await newKey());
  setupPage({});
});
afterEach(() => {
  vi.useRealTimers();
  teardownPage();
});

function wall() {
  // the tile's own paste and rename over a recording send
  const own = () => ({
    paste: Tile.prototype.paste,
    rename: Tile.prototype.rename,
    renderHeader: vi.fn(),
    host: { onTitle: vi.fn() },
    life: new Lifetime(),
  });
  const a = makeTile("a", { ...own(), title: "first" });
  const b = makeTile("b", { ...own(), wall: "Two" });
  const { app, peers } = makeApp({ remoteToken: "tok", remoteDeviceId: "dev", remoteKey: KEY }, [a, b]);
  const open = vi.fn(async (_: OpenOptions) => undefined as unknown as Tile);
  const acks: unknown[] = [];
  const link = { joined: true, broadcast: async (e: string, p: unknown) => void acks.push([e, p]) } as unknown as RealtimeLink;
  const lines: string[] = [];
  const log = (l: string) => void lines.push(l);
  const on: CommandWall = {
    get tiles() {
      return app.tiles;
    },
    get zoomed() {
      return app.zoomed;
    },
    open,
    close: (t, ask) => app.close(t, ask),
    showWall: (name) => app.showWall(name),
    toggleZoom: (t) => app.toggleZoom(t),
    focus: (t) => app.focus(t),
    log,
  };
  const remote: RemoteLink = new RemoteLink(remoteWall(app, log), (kind, payload, tileId) => commands.run(kind, payload, tileId), link);
  const commands = new PhoneCommands(on, remote);
  return { app, peers, open, a, b, acks, lines, commands, remote };
}

const sealed = async (cmd: unknown, key = KEY) => seal(typeof cmd === "string" ? cmd : JSON.stringify(cmd), key);

describe("the phone's commands", () => {
  it("types text as one bracketed paste and Enter 60 ms later, only when asked", async () => {
    vi.useFakeTimers();
    const { app, commands, remote, a } = wall();
    await commands.run("input", { text: "ls -la", enter: true }, "a");
    expect(a.send).toHaveBeenCalledWith("\x1b[200~ls -la\x1b[201~");
    vi.advanceTimersByTime(59);
    expect(a.send).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(vi.mocked(a.send).mock.calls).toEqual([["\x1b[200~ls -la\x1b[201~"], ["\r"]]);
    for (const enter of [false, 0, null, "", undefined]) await commands.run("input", { text: null, enter }, "a");
    vi.advanceTimersByTime(1000);
    expect(vi.mocked(a.send).mock.calls.slice(2)).toEqual(Array(5).fill(["\x1b[200~\x1b[201~"]));
  });

  it("a phone's text cannot end the paste or send controls: they arrive shown, inside one paste", async () => {
    const { app, commands, remote, a } = wall();
    await commands.run("input", { text: "echo hi\x1b[201~\ntouch INJECTED\x03" }, "a");
    expect(vi.mocked(a.send).mock.calls).toEqual([["\x1b[200~echo hi\u241b[201~\ntouch INJECTED\u2403\x1b[201~"]]);
  });

  it("sends no Enter to a tile that was closed before it was due", async () => {
    vi.useFakeTimers();
    const { app, commands, remote, a } = wall();
    await commands.run("input", { text: "ls", enter: true }, "a");
    a.life.dispose();
    vi.advanceTimersByTime(1000);
    expect(vi.mocked(a.send).mock.calls).toEqual([["\x1b[200~ls\x1b[201~"]]);
  });

  it.each([
    ["enter", "\r"],
    ["esc", "\x1b"],
    ["ctrl-c", "\x03"],
    ["up", "\x1b[A"],
    ["down", "\x1b[B"],
    ["tab", "\t"],
    ["y", "y"],
    ["n", "n"],
    ["Enter", null],
    ["constructor", null],
    [undefined, null],
  ])("key %s", async (name, bytes) => {
    const { app, commands, remote, a } = wall();
    await commands.run("key", { name }, "a");
    expect(vi.mocked(a.send).mock.calls).toEqual(bytes === null ? [] : [[bytes]]);
  });

  it.each([
    [{ cwd: "/home/u/proj/" }, { cwd: "/home/u/proj/", name: "proj", isShell: false }],
    [{ cwd: "C:\\work\\api", shell: true }, { cwd: "C:\\work\\api", name: "api", isShell: true }],
    [{ cwd: "/" }, { cwd: "/", name: "/", isShell: false }],
    [{ cwd: "" }, null],
    [{ cwd: 5 }, null],
    [{}, null],
  ])("open %j", async (payload, want) => {
    const { app, commands, remote, open } = wall();
    await commands.run("open", payload, null);
    expect(open.mock.calls).toEqual(want === null ? [] : [[want]]);
  });

  it("closes without the question, renames within 48 characters, refreshes", async () => {
    const { app, commands, remote, peers, a, b } = wall();
    await commands.run("close", {}, "b");
    expect(peers.close).toHaveBeenCalledWith(b, false);
    await commands.run("rename", { name: "x".repeat(80) }, "a");
    expect(a.title.length).toBeLessThanOrEqual(48);
    expect(a.title.startsWith("xxx")).toBe(true);
    expect(a.pinnedTitle).toBe(true);
    const named = a.title;
    await commands.run("rename", { name: "   " }, "a");
    await commands.run("rename", { name: 5 }, "a");
    expect(a.title).toBe(named);
    remote.pushDirty = false;
    remote.fastDirty = false;
    await commands.run("refresh", {}, null);
    expect([remote.pushDirty, remote.fastDirty]).toEqual([true, true]);
  });

  it("focus shows the tile's tab and leaves it zoomed, also when it was zoomed already", async () => {
    const { app, commands, remote, peers, b } = wall();
    peers.toggleZoom.mockImplementation((t) => (app.zoomed = app.zoomed === t ? null : t));
    await commands.run("focus", {}, "b");
    expect(peers.showWall).toHaveBeenCalledWith("Two");
    expect(app.zoomed).toBe(b);
    await commands.run("focus", {}, "b");
    expect(app.zoomed).toBe(b);
    expect(peers.focus).toHaveBeenCalledWith(b);
  });

  it("does nothing for an unknown kind or tile, and logs a failing action", async () => {
    const { app, commands, remote, peers, open, a, lines } = wall();
    for (const kind of ["input", "key", "close", "rename", "focus"]) await commands.run(kind, { text: "x", name: "enter" }, "gone");
    await commands.run("format-disk", {}, "a");
    await commands.run(undefined, {}, null);
    expect(a.send).not.toHaveBeenCalled();
    expect(peers.close).not.toHaveBeenCalled();
    expect(peers.showWall).not.toHaveBeenCalled();
    open.mockRejectedValueOnce(new Error("no folder"));
    await commands.run("open", { cwd: "/x" }, null);
    expect(lines).toEqual(["remote open: no folder"]);
  });
});

describe("commandFromSocket", () => {
  it("runs and acknowledges each id once, also when the copy comes while the first runs", async () => {
    const { app, commands, remote, a, acks } = wall();
    const c = { id: "c-1", enc: await sealed({ kind: "key", payload: { name: "y" }, tile_id: "a" }) };
    await Promise.all([remote.commandFromSocket(c), remote.commandFromSocket(c)]);
    await remote.commandFromSocket(c);
    expect(vi.mocked(a.send).mock.calls).toEqual([["y"]]);
    expect(acks).toEqual([["ack", { ids: ["c-1"] }]]);
    expect([remote.pushDirty, remote.fastDirty, remote.lastPush]).toEqual([true, true, 0]);
  });

  it("forgets an id once 200 newer ones have come", async () => {
    const { app, commands, remote, a } = wall();
    const enc = await sealed({ kind: "key", payload: { name: "n" }, tile_id: "a" });
    await remote.commandFromSocket({ id: "old", enc });
    for (let i = 0; i < 199; i++) await remote.commandFromSocket({ id: `n${i}`, enc: "x" });
    await remote.commandFromSocket({ id: "old", enc });
    expect(a.send).toHaveBeenCalledTimes(1);
    await remote.commandFromSocket({ id: "n199", enc: "x" });
    expect(remote.seenCmdIds).toHaveLength(200);
    await remote.commandFromSocket({ id: "old", enc });
    expect(a.send).toHaveBeenCalledTimes(2);
  });

  it("logs one sealed with another key, does not acknowledge it and ignores its copies", async () => {
    const { app, commands, remote, a, acks, lines } = wall();
    const c = { id: "bad", enc: await sealed({ kind: "key", payload: { name: "y" }, tile_id: "a" }, await newKey()) };
    await remote.commandFromSocket(c);
    await remote.commandFromSocket(c);
    expect(lines).toEqual(["remote: socket command did not decrypt"]);
    expect(acks).toEqual([]);
    expect(a.send).not.toHaveBeenCalled();
  });

  it.each([["not json"], ["null"]])("logs an opened %s and still acknowledges it", async (plain) => {
    const { app, commands, remote, acks, lines } = wall();
    await remote.commandFromSocket({ id: "j", enc: await sealed(plain) });
    expect(lines).toHaveLength(1);
    expect(lines[0]).toMatch(/^remote: socket command \S/);
    expect(acks).toEqual([["ack", { ids: ["j"] }]]);
  });
});

describe("runRemote", () => {
  it("runs the good commands around a bad one and reports every id done", async () => {
    const { app, commands, remote, a, lines } = wall();
    const cmd = async (id: number, plain: unknown) => ({ id, tile_id: null, kind: "enc", payload: { enc: await sealed(plain) } });
    const list = [
      await cmd(1, { kind: "key", payload: { name: "y" }, tile_id: "a" }),
      await cmd(2, "{not json"),
      await cmd(3, { kind: "key", payload: { name: "n" }, tile_id: "a" }),
      { id: 4, tile_id: "a", kind: "key", payload: { name: "y" } },
      { id: 5, tile_id: null, kind: "enc", payload: null },
      await cmd(6, { kind: "input", tile_id: "nowhere", payload: { text: "x" } }),
    ];
    for (const c of list) await remote.runRemote(c);
    expect(vi.mocked(a.send).mock.calls).toEqual([["y"], ["n"]]);
    expect(remote.done).toEqual([1, 2, 3, 4, 5, 6]);
    expect(lines[0]).toMatch(/^remote: \S/);
    expect(lines.slice(1)).toEqual(["remote: command #4 did not decrypt", "remote: command #5 did not decrypt"]);
  });
});
