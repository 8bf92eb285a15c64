// @vitest-environment jsdom
// The push tick's due rules and failures, the socket tick and the transcript cache, over the
// recording shell; the realtime link is a stand-in here (it has its own tests on loopback).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "./index";
import { open2 } from "../e2e";
import { seal } from "../e2e";
import type { RealtimeLink } from "../remote/realtime";
import type { App } from "./app";
import { RemoteLink, type RunCommand } from "./remote";
import { makeApp, makeTile, remoteWall, setupPage, teardownPage, type Answer, type Call } from "../../../tests/renderer/support/testpage";

const KEY = Buffer.alloc(32, 3).toString("base64");
const PAIRED = { remoteToken: "tok", remoteDeviceId: "dev-1", remoteKey: KEY };

let calls: Call[];
let answers: Record<string, Answer>;
beforeEach(() => {
  answers = { remote_push: { commands: [], paired: true } };
  calls = setupPage(answers);
  vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout", "setInterval"] });
  vi.setSystemTime(1_000_000);
});
afterEach(() => {
  vi.useRealTimers();
  teardownPage();
});

function fakeLink(joined = false, phones = 0) {
  return {
    joined,
    phones,
    connected: [] as string[],
    downs: 0,
    sent: [] as [string, Record<string, unknown>][],
    connect(id: string) {
      this.connected.push(id);
    },
    disconnect() {
      this.downs++;
    },
    async broadcast(event: string, payload: Record<string, unknown>) {
      this.sent.push([event, payload]);
    },
  };
}

// The remote link over an App's record and tiles, logging into `lines`.
function linkOf(app: App, link: unknown, run: RunCommand = async () => undefined) {
  const lines: string[] = [];
  return { remote: new RemoteLink(remoteWall(app, (l) => void lines.push(l)), run, link as RealtimeLink), lines };
}

function paired(state: Record<string, unknown> = PAIRED, link = fakeLink(), run?: RunCommand) {
  const t = makeTile("a", { cwd: "/w/a", isShell: true, booted: true, tool: "", finished: false, screenText: () => "hello" });
  const { app } = makeApp(state, [t]);
  const { remote, lines } = linkOf(app, link, run);
  return { app, remote, link, lines, tile: t };
}

const pushes = () => calls.filter((c) => c.cmd === "remote_push").map((c) => c.args as { token: string; state: { v: number; enc: string } | null; done: number[] });

describe("tickRemote", () => {
  it("does nothing without a token but keep the link down", async () => {
    const { app, remote, link } = paired({ remoteDeviceId: "dev", remoteKey: KEY });
    await remote.tick();
    await remote.fastTick();
    expect(calls.filter((c) => c.cmd !== "log_line")).toEqual([]);
    expect(link.connected).toEqual([]);
  });

  it("pushes the sealed state first and brings the link up", async () => {
    const { app, remote, link } = paired();
    await remote.tick();
    expect(link.connected).toEqual(["dev-1"]);
    const [p] = pushes();
    expect(p!.token).toBe("tok");
    expect(p!.done).toEqual([]);
    expect(p!.state!.v).toBe(2);
    const s = JSON.parse((await open2(p!.state!.enc, KEY))!);
    expect(s.tiles.map((t: { id: string; tail: string }) => [t.id, t.tail])).toEqual([["a", "hello"]]);
    expect(remote.pushDirty).toBe(false);
    expect(remote.lastPush).toBe(1_000_000);
  });

  // after a first push at t=1,000,000: [what, joined, change the state, done ids, ms later, pushed, with a state]
  it.each([
    ["nothing changed, before the keep-alive", false, false, false, 59_999, false, false],
    ["nothing changed: keep-alive", false, false, false, 60_000, true, false],
    ["changed, link down, after 2 s", false, true, false, 2000, true, true],
    ["changed, link down, before 2 s", false, true, false, 1999, false, false],
    ["changed, link joined, after 2 s", true, true, false, 2000, false, false],
    ["changed, link joined, after a minute", true, true, false, 60_000, true, true],
    ["done ids wait: at once", true, false, true, 0, true, false],
    ["done ids and a change go together", true, true, true, 0, true, true],
  ])("%s", async (_, joined, change, done, later, pushed, withState) => {
    const { app, remote, link, tile } = paired();
    await remote.tick();
    link.joined = joined;
    if (change) tile.title = "renamed";
    if (done) remote.done.push(7);
    vi.setSystemTime(1_000_000 + later);
    await remote.tick();
    const after = pushes().slice(1);
    expect(after.length).toBe(pushed ? 1 : 0);
    if (pushed) {
      expect(after[0]!.state !== null).toBe(withState);
      expect(after[0]!.done).toEqual(done ? [7] : []);
    }
  });

  it("a tab change alone makes no push due", async () => {
    const { app, remote } = paired();
    await remote.tick();
    app.state.currentWall = "Two";
    app.state.walls = ["Two"];
    vi.setSystemTime(1_000_000 + 5000);
    await remote.tick();
    expect(pushes()).toHaveLength(1);
  });

  it("never runs two ticks at once", async () => {
    const { app, remote } = paired();
    let answer!: (v: unknown) => void;
    answers.remote_push = new Promise((ok) => (answer = ok));
    const first = remote.tick();
    await vi.waitFor(() => expect(pushes()).toHaveLength(1));
    vi.setSystemTime(1_000_000 + 120_000);
    await remote.tick();
    expect(pushes()).toHaveLength(1);
    answer({ commands: [], paired: true });
    await first;
    await remote.tick();
    expect(pushes()).toHaveLength(2);
  });

  it("keeps the done ids after a failed push and sends them with the next", async () => {
    const { app, remote, lines } = paired();
    remote.done.push(4, 5);
    answers.remote_push = { $error: "500 " };
    await remote.tick();
    expect(lines).toContain("remote: 500 ");
    expect(remote.done).toEqual([4, 5]);
    expect(app.state.remoteToken).toBe("tok");
    answers.remote_push = { commands: [], paired: true };
    await remote.tick();
    expect(pushes().map((p) => p.done)).toEqual([[4, 5], [4, 5]]);
    expect(remote.done).toEqual([]);
  });

  it("drops a refused token, saves, takes the link down and pushes no more", async () => {
    const { app, remote, link, lines } = paired();
    answers.remote_push = { $error: "401 {\"error\":\"bad token\"}" };
    await remote.tick();
    expect(lines).toContain('remote: 401 {"error":"bad token"}');
    expect(app.state.remoteToken).toBe("");
    expect(app.state.remoteDeviceId).toBe("dev-1");
    expect(app.state.remoteKey).toBe(KEY);
    expect(link.downs).toBeGreaterThan(0);
    vi.advanceTimersByTime(200);
    const saved = calls.filter((c) => c.cmd === "state_set").at(-1)!.args.state as Record<string, unknown>;
    expect(saved.remoteToken).toBe("");
    vi.setSystemTime(1_000_000 + 120_000);
    await remote.tick();
    expect(pushes()).toHaveLength(1);
  });

  it("logs a sealing failure and tries again at the next tick", async () => {
    const { app, remote, lines } = paired({ ...PAIRED, remoteKey: "not a key" });
    await remote.tick();
    expect(pushes()).toHaveLength(0);
    expect(lines.filter((l) => l.startsWith("remote: "))).toHaveLength(1);
    expect(remote.pushDirty).toBe(true);
  });

  it("runs each relayed command in order, one after another, and reports them all done", async () => {
    const order: string[] = [];
    const { remote, lines } = paired(PAIRED, fakeLink(), async (_, payload) => {
      order.push(`start ${String(payload.name)}`);
      for (let i = 0; i < 5; i++) await Promise.resolve();
      order.push(`end ${String(payload.name)}`);
      if (payload.name === "y") throw new Error("boom");
    });
    const enc = (name: string) => seal(JSON.stringify({ kind: "key", payload: { name }, tile_id: "a" }), KEY);
    answers.remote_push = { commands: [{ id: 1, tile_id: null, kind: "enc", payload: { enc: await enc("y") } }, { id: 2, tile_id: null, kind: "enc", payload: { enc: await enc("n") } }], paired: true };
    await remote.tick();
    expect(order).toEqual(["start y", "end y", "start n", "end n"]);
    expect(lines).toEqual(["remote: boom"]);
    expect(remote.done).toEqual([1, 2]);
  });
});

describe("the tiles' changes", () => {
  // [what the tiles area reports, the push due, the socket due]
  it.each([
    ["opened", true, false],
    ["closed", true, false],
    ["titled", true, false],
    ["changed", true, true],
  ] as const)("%s marks the state to send", async (change, push, socket) => {
    const { app, remote } = paired();
    await remote.tick();
    remote.fastDirty = false;
    app.tileSet.changed.fire(change);
    expect([remote.pushDirty, remote.fastDirty]).toEqual([push, socket]);
  });
});

describe("ensureLink", () => {
  it("keeps the link up exactly while token, device and key are set, with its callbacks wired once", async () => {
    const link = Object.assign(fakeLink(), { onJoined: null as null | (() => void), onPhones: null as null | ((n: number) => void), onCommand: null as null | ((c: unknown) => void) });
    const seen: unknown[] = [];
    const { app, remote } = paired(PAIRED, link, async (kind, payload) => void seen.push([kind, payload]));
    remote.ensureLink();
    const wired = link.onCommand;
    remote.ensureLink();
    expect(link.connected).toEqual(["dev-1", "dev-1"]);
    expect(link.onCommand).toBe(wired);
    link.onCommand!({ id: "x", enc: await seal(JSON.stringify({ kind: "key", payload: { name: "y" }, tile_id: "a" }), KEY) });
    await vi.waitFor(() => expect(seen).toEqual([["key", { name: "y" }]]));
    for (const [poke, want] of [
      [() => link.onJoined!(), true],
      [() => link.onPhones!(0), false],
      [() => link.onPhones!(2), true],
    ] as const) {
      remote.fastDirty = false;
      poke();
      expect(remote.fastDirty).toBe(want);
    }
    for (const field of ["remoteToken", "remoteDeviceId", "remoteKey"] as const) {
      const downs = link.downs;
      app.state[field] = "";
      remote.ensureLink();
      expect(link.downs).toBe(downs + 1);
      app.state[field] = PAIRED[field];
    }
  });
});

describe("fastTick", () => {
  it.each([
    ["not joined", false, 1, KEY],
    ["no phone", true, 0, KEY],
    ["no key", true, 1, ""],
  ])("sends nothing when %s", async (_, joined, phones, key) => {
    const { app, remote, link } = paired({ ...PAIRED, remoteKey: key }, fakeLink(joined, phones));
    remote.fastDirty = true;
    await remote.fastTick();
    expect(link.sent).toEqual([]);
  });

  it("sends each change once with a growing seq, and again when asked", async () => {
    const { app, remote, link, tile } = paired(PAIRED, fakeLink(true, 1));
    await remote.fastTick();
    await remote.fastTick();
    tile.title = "other";
    await remote.fastTick();
    remote.fastDirty = true;
    await remote.fastTick();
    expect(link.sent.map(([e, p]) => [e, p.v, p.seq])).toEqual([
      ["state", 2, 1],
      ["state", 2, 2],
      ["state", 2, 3],
    ]);
    const s = JSON.parse((await open2(link.sent[1]![1].enc as string, KEY))!);
    expect(s.tiles[0].name).toBe("other");
  });
});

describe("refreshTranscripts", () => {
  it("reads a conversation when its file changed, drops it when gone, and keeps it on failure", async () => {
    const a = makeTile("agent-1234", { isShell: false, cwd: "/w", claudeSessionId: "s1" });
    const sh = makeTile("shell", { isShell: true, cwd: "/w", claudeSessionId: "s2" });
    const { app } = makeApp(PAIRED, [a, sh]);
    const { remote, lines } = linkOf(app, fakeLink());
    const msgs = [{ role: "user", text: "hi", ts: "T", tools: [] }];
    answers.transcript_mtime = 10;
    answers.read_transcript = msgs;
    await remote.refreshTranscripts();
    await remote.refreshTranscripts();
    expect(calls.filter((c) => c.cmd === "read_transcript")).toHaveLength(1);
    expect(calls.filter((c) => c.cmd === "transcript_mtime").map((c) => c.args)).toEqual([
      { cwd: "/w", sessionId: "s1" },
      { cwd: "/w", sessionId: "s1" },
    ]);
    expect(remote.transcripts.get("agent-1234")).toEqual(msgs);

    answers.transcript_mtime = 11;
    answers.read_transcript = { $error: "unreadable" };
    await remote.refreshTranscripts();
    expect(lines).toEqual(["transcript agent-12: unreadable"]);
    expect(remote.transcripts.get("agent-1234")).toEqual(msgs);

    answers.transcript_mtime = null;
    await remote.refreshTranscripts();
    expect(remote.transcripts.has("agent-1234")).toBe(false);

    answers.transcript_mtime = 12;
    answers.read_transcript = msgs;
    await remote.refreshTranscripts();
    app.tiles = [sh];
    await remote.refreshTranscripts();
    expect(remote.transcripts.size).toBe(0);
  });
});
