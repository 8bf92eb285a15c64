// @vitest-environment jsdom
// Whole turns of the real agent replayed through a real tile and its terminal view with
// their timings: what it drew, the keys it was sent and its hook events, as captured by
// tests/fixtures/agent_capture.py against the model stand-in (100×30).
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, test, vi } from "vitest";
import { makeTile, recordingHost, standIn } from "../../../tests/renderer/support/agent_fixture";
import { packed, readStatus, stripAnsi } from "./screen";
import type { Tile } from "./tile";

type Entry = [number, "out", string] | [number, "in", string] | [number, "hook", [string, Record<string, unknown>]];

// jsdom gives the module no file address; tests run from the repository's root.
const capture = (name: string): Entry[] =>
  JSON.parse(readFileSync(join(process.cwd(), "src/renderer/tile/fixtures", name + ".json"), "utf8"));

// Where a check falls: so many ms after the first output that shows a text (packed), after
// a hook event, after the nth sending of some keys, or after the last entry.
type Anchor = { text: string } | { hook: string } | { keys: string; nth?: number } | { end: true };

function timeOf(entries: Entry[], a: Anchor): number {
  const found =
    "end" in a
      ? entries[entries.length - 1]
      : entries.filter((e) =>
          "text" in a
            ? e[1] === "out" && packed(stripAnsi(e[2] as string)).includes(a.text)
            : "hook" in a
              ? e[1] === "hook" && e[2][0] === a.hook
              : e[1] === "in" && e[2] === a.keys,
        )[("nth" in a ? (a.nth ?? 1) : 1) - 1];
  if (!found) throw new Error("no entry for " + JSON.stringify(a));
  return found[0];
}

interface Check {
  what: string;
  at: Anchor;
  after: number;
  label: string;
  // the tool on the sub line, when the check reads it
  tool?: string;
}

const reading = (t: Tile, c: Check) => (c.tool === undefined ? t.statusLabel() : `${t.statusLabel()} | ${t.tool}`);
const wanted = (c: Check) => (c.tool === undefined ? c.label : `${c.label} | ${c.tool}`);

// Replays the entries, and reads the tile's label at each check.
async function replay(t: Tile, entries: Entry[], checks: Check[]): Promise<[string, string][]> {
  const seen: [string, string][] = checks.map((c) => [c.what, "never read"]);
  const steps: { ms: number; run: () => void }[] = entries.map((e) => ({
    ms: e[0],
    run: () => {
      if (e[1] === "out") t.data(e[2]);
      else if (e[1] === "hook") t.handleHook(e[2][0], e[2][1]);
    },
  }));
  checks.forEach((c, i) => steps.push({ ms: timeOf(entries, c.at) + c.after + 0.5, run: () => (seen[i]![1] = reading(t, c)) }));
  steps.sort((a, b) => a.ms - b.ms);
  let now = 0;
  for (const s of steps) {
    await vi.advanceTimersByTimeAsync(s.ms - now);
    now = s.ms;
    s.run();
  }
  return seen;
}

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

const TURNS: { name: string; checks: Check[] }[] = [
  {
    name: "turn_plain",
    checks: [
      { what: "the folder-trust question", at: { text: "trustthisfolder" }, after: 400, label: "NEEDS YOU" },
      { what: "the session started", at: { hook: "SessionStart" }, after: 500, label: "idle" },
      { what: "the prompt submitted", at: { hook: "UserPromptSubmit" }, after: 50, label: "working" },
      { what: "the view lost the focus mid-turn", at: { keys: "\x1b[O" }, after: 500, label: "working" },
      { what: "the spinner still going", at: { hook: "Stop" }, after: -100, label: "working" },
      { what: "the turn ended, not looked at", at: { end: true }, after: 2000, label: "done" },
    ],
  },
  {
    name: "turn_permission",
    checks: [
      { what: "the prompt submitted", at: { hook: "UserPromptSubmit" }, after: 50, label: "working" },
      { what: "the permission question", at: { text: "Doyouwanttoproceed?" }, after: 400, label: "NEEDS YOU" },
      { what: "the view lost the focus at the question", at: { keys: "\x1b[O", nth: 2 }, after: 2000, label: "NEEDS YOU" },
      { what: "the agent's notification", at: { hook: "Notification" }, after: 100, label: "NEEDS YOU" },
      { what: "the view got the focus back", at: { keys: "\x1b[I", nth: 2 }, after: 400, label: "NEEDS YOU" },
      { what: "answered: the tool ran", at: { hook: "PostToolUse" }, after: 1, label: "working" },
      { what: "the turn ended, not looked at", at: { end: true }, after: 2000, label: "done" },
    ],
  },
  {
    // The reply reads "approved", "Would you like to", "(y/n)", a list with "1. Yes", "Do you
    // want to" and "Press Enter to continue"; the agent asks nothing.
    name: "turn_questions",
    checks: [
      { what: "the prompt submitted", at: { hook: "UserPromptSubmit" }, after: 50, label: "working" },
      { what: "the turn ended, not looked at", at: { hook: "Stop" }, after: 2000, label: "done" },
      { what: "the view lost the focus", at: { keys: "\x1b[O", nth: 2 }, after: 900, label: "done" },
      { what: "the view got it back", at: { keys: "\x1b[I", nth: 2 }, after: 900, label: "done" },
      { what: "after the focus changed twice more", at: { end: true }, after: 2000, label: "done" },
    ],
  },
  {
    name: "turn_cancel",
    checks: [
      {
        what: "the permission question",
        at: { text: "Doyouwanttoproceed?" },
        after: 400,
        label: "NEEDS YOU",
        tool: "Bash: touch standin-made.txt",
      },
      { what: "cancelled with Escape", at: { keys: "\x1b" }, after: 1000, label: "idle", tool: "" },
      { what: "and so it stays", at: { end: true }, after: 2000, label: "idle", tool: "" },
    ],
  },
  {
    name: "turn_failed",
    checks: [
      { what: "the prompt submitted", at: { hook: "UserPromptSubmit" }, after: 1, label: "working" },
      { what: "the turn failed: not signed in", at: { end: true }, after: 2000, label: "done" },
    ],
  },
];

describe("status through captured turns of the real agent", () => {
  for (const turn of TURNS) {
    it(turn.name, async () => {
      vi.useFakeTimers();
      standIn();
      const t = makeTile({}, recordingHost());
      try {
        t.term.resize(100, 30);
        const seen = await replay(t, capture(turn.name), turn.checks);
        expect(seen).toEqual(turn.checks.map((c) => [c.what, wanted(c)]));
      } finally {
        t.kill();
      }
    });
  }

  it("a turn that ends on a tile being looked at ends idle, not done", async () => {
    vi.useFakeTimers();
    standIn();
    // as the wall does for its focused tile
    const host = recordingHost({ onChange: (x) => x.markSeen() });
    const t = makeTile({}, host);
    try {
      t.term.resize(100, 30);
      const end = { what: "the end", at: { end: true } as const, after: 2000, label: "idle" };
      expect(await replay(t, capture("turn_plain"), [end])).toEqual([["the end", "idle"]]);
    } finally {
      t.kill();
    }
  });
});

// The terminal's screen at a moment of a captured turn, as the status reading sees it.
async function screenAt(name: string, a: Anchor, after: number): Promise<string> {
  const { Terminal } = await import("@xterm/xterm");
  const term = new Terminal({ cols: 100, rows: 30, allowProposedApi: true });
  const entries = capture(name);
  const until = timeOf(entries, a) + after;
  for (const e of entries) if (e[0] <= until && e[1] === "out") await new Promise<void>((r) => term.write(e[2] as string, r));
  const buf = term.buffer.active;
  const rows: string[] = [];
  for (let i = buf.baseY; i < buf.baseY + term.rows; i++) rows.push(buf.getLine(i)?.translateToString(true) ?? "");
  term.dispose();
  return rows.join("\n");
}

describe("captured screens: waiting only for a question asked now", () => {
  test.each<[string, string, Anchor, number, string]>([
    ["the folder-trust question", "turn_plain", { text: "trustthisfolder" }, 100, "waiting"],
    ["the prompt screen", "turn_plain", { hook: "SessionStart" }, 500, "idle"],
    ["a permission question", "turn_permission", { text: "Doyouwanttoproceed?" }, 100, "waiting"],
    ["the permission question after a focus change", "turn_permission", { keys: "\x1b[I", nth: 2 }, 300, "waiting"],
    ["its tool running after Enter", "turn_permission", { hook: "PostToolUse" }, 1, "busy"],
    ["a question cancelled with Escape", "turn_cancel", { end: true }, 0, "idle"],
    ["a reply of question words, the Stop hook running", "turn_questions", { hook: "Stop" }, 0, "busy"],
    ["a reply of question words, the turn over", "turn_questions", { keys: "\x1b[O", nth: 2 }, 0, "idle"],
    ["that reply redrawn after focus changes", "turn_questions", { end: true }, 0, "idle"],
  ])("%s", async (_what, name, at, after, status) => {
    const screen = await screenAt(name, at, after);
    expect(readStatus(screen), screen).toBe(status);
  });
});
