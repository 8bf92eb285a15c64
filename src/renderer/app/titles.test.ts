// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App, mergeState } from "./index";
import { namingCandidates } from "./titles";
import { TITLE_MODEL } from "../claude";
import type { Tile } from "../tile";
import { makeTile, recordingHost, standIn, type Answer, type Call } from "../../../tests/renderer/support/agent_fixture";

const T0 = 1_800_000_000_000;
let made: Tile[] = [];
beforeEach(() => {
  vi.useFakeTimers({ now: T0, toFake: ["Date"] });
});
afterEach(() => {
  for (const t of made) t.kill();
  made = [];
  vi.useRealTimers();
  document.body.replaceChildren();
});

function candidate(more: Partial<Tile> = {}): Tile {
  const { isShell = false, resumeId = null, ...rest } = more;
  const t = makeTile({ isShell, resume: resumeId }, recordingHost());
  made.push(t);
  Object.assign(t, { status: "idle", titleDirty: true, lastPrompt: "fix the cart", lastTitleAt: 0 }, rest);
  return t;
}

function wall(naming: Answer, saved: Record<string, unknown> = {}) {
  const calls: Call[] = standIn({ run_stdin: naming });
  const app = new App();
  app.state = mergeState(saved);
  app.homeDir = "/home/ana";
  app.claudePath = "/usr/local/bin/claude";
  app.setup = { stage: "ready", email: null };
  const runs = () => calls.filter((c) => c.cmd === "run_stdin").map((c) => c.args);
  const logs = () => calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line);
  return { app, runs, logs };
}

describe("naming candidates", () => {
  const now = T0 / 1000;
  const cases: [string, Partial<Tile>, boolean][] = [
    ["a free Claude tile with a prompt", {}, true],
    ["one with only a conversation to resume", { lastPrompt: null, resumeId: "s-1" }, true],
    ["a shell", { isShell: true }, false],
    ["an ended tile", { status: "exited" }, false],
    ["nothing new shown", { titleDirty: false }, false],
    ["a pinned title", { pinnedTitle: true }, false],
    ["no prompt and nothing to resume", { lastPrompt: null, resumeId: null }, false],
    ["named 30 s ago", { lastTitleAt: now - 30 }, false],
    ["named 31 s ago", { lastTitleAt: now - 31 }, true],
  ];
  for (const [what, more, want] of cases) it(what, () => expect(namingCandidates([candidate(more)], now).length).toBe(want ? 1 : 0));
});

describe("tickTitles", () => {
  it("names every candidate in one run and reads the answer", async () => {
    const { app, runs } = wall(() => ({
      code: 0,
      out: '\x1b[1m1: "Shop E-mails".\x1b[0m\r\n2: Rent \u2013 Ledger\n3: Not Asked\nnoise\n',
      timed_out: false,
    }));
    const a = candidate({ lastPrompt: "write the\nshop mails" });
    const shell = candidate({ isShell: true });
    const b = candidate({ lastPrompt: "rent ledger" });
    app.tiles = [a, shell, b];
    await app.titles.tick();
    expect(runs()).toHaveLength(1);
    const run = runs()[0] as { program: string; args: string[]; input: string; cwd: string; timeoutMs: number };
    expect([run.program, run.cwd, run.timeoutMs]).toEqual(["/usr/local/bin/claude", "/home/ana", 60000]);
    expect(run.args).toEqual(["-p", "--model", TITLE_MODEL, "--strict-mcp-config", "--disable-slash-commands"]);
    expect(run.input.startsWith("Below are several Claude Code terminal sessions, each marked with a line ### <number> For each one write a SHORT NAME in English")).toBe(true);
    expect(run.input.endsWith("\n\n### 1\nwrite the shop mails\n\n### 2\nrent ledger\n\n")).toBe(true);
    expect([a.title, b.title, shell.title]).toEqual(["Shop E-mails", "Rent - Ledger", "shop (shell)"]);
    expect([a.pinnedTitle, a.userNamed]).toEqual([true, false]);
    expect(app.titles.busy).toBe(false);
  });

  it("one run at a time; a tile named by the user meanwhile keeps its name", async () => {
    let answer: (r: unknown) => void = () => {};
    const { app, runs } = wall(() => new Promise((r) => (answer = r)));
    const a = candidate();
    app.tiles = [a];
    const first = app.titles.tick();
    expect(app.titles.busy).toBe(true);
    a.titleDirty = true;
    vi.setSystemTime(T0 + 60_000);
    await app.titles.tick();
    expect(runs()).toHaveLength(1);
    a.rename("Mine");
    answer({ code: 0, out: "1: Theirs\n", timed_out: false });
    await first;
    expect(a.title).toBe("Mine");
    expect(app.titles.busy).toBe(false);
  });

  it("a failed run changes no title and waits 30 s and something new", async () => {
    const { app, runs } = wall(() => ({ code: 1, out: "1: Never\n", timed_out: false }));
    const a = candidate();
    app.tiles = [a];
    await app.titles.tick();
    expect(a.title).toBe("shop");
    expect(a.titleDirty).toBe(false);
    vi.setSystemTime(T0 + 60_000);
    await app.titles.tick();
    expect(runs()).toHaveLength(1);
    a.titleDirty = true;
    vi.setSystemTime(T0 + 20_000);
    await app.titles.tick();
    expect(runs()).toHaveLength(1);
    vi.setSystemTime(T0 + 31_000);
    await app.titles.tick();
    expect(runs()).toHaveLength(2);
  });

  it("a thrown call is logged and frees the next run", async () => {
    const { app, logs } = wall(() => {
      throw "no such program";
    });
    app.tiles = [candidate()];
    await app.titles.tick();
    expect(logs()).toContain("titles: no such program");
    expect(app.titles.busy).toBe(false);
  });

  it("starts nothing with AI titles off, before ready, or without claude; fewer flags, fewer arguments", async () => {
    const off = wall(() => ({ code: 0, out: "", timed_out: false }), { aiTitles: false });
    off.app.tiles = [candidate()];
    await off.app.titles.tick();
    off.app.state.aiTitles = true;
    off.app.setup = { stage: "needsLogin", email: null };
    await off.app.titles.tick();
    off.app.setup = { stage: "ready", email: null };
    off.app.claudePath = null;
    await off.app.titles.tick();
    expect(off.runs()).toHaveLength(0);

    off.app.claudePath = "/c";
    off.app.flags = new Set(["--model"]);
    await off.app.titles.tick();
    expect((off.runs()[0] as { args: string[] }).args).toEqual(["-p", "--model", TITLE_MODEL]);
  });
});
