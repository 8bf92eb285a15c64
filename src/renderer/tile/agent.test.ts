// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Tile } from "./index";
import type { TileStatus } from "./host";
import { makeTile, recordingHost, standIn } from "../../../tests/renderer/support/agent_fixture";

let tiles: Tile[] = [];
beforeEach(() => {
  standIn();
});
afterEach(() => {
  for (const t of tiles) t.kill();
  tiles = [];
  document.body.replaceChildren();
});

interface Start {
  status?: TileStatus;
  lastPrompt?: string | null;
  pinnedTitle?: boolean;
  tool?: string;
  finished?: boolean;
  title?: string;
}

function tileIn(start: Start = {}) {
  const host = recordingHost();
  const t = makeTile({}, host);
  tiles.push(t);
  t.status = start.status ?? "busy";
  t.lastPrompt = start.lastPrompt ?? null;
  t.pinnedTitle = start.pinnedTitle ?? false;
  t.tool = start.tool ?? "";
  t.finished = start.finished ?? false;
  if (start.title) t.title = start.title;
  t.titleDirty = false;
  t.lastTitleAt = 5;
  return { t, rec: host.rec };
}

const LONG = "x".repeat(100);

describe("handleHook by event", () => {
  const cases: {
    what: string;
    start?: Start;
    event: string;
    body: Record<string, unknown>;
    want: Partial<Record<keyof Tile, unknown>>;
  }[] = [
    {
      what: "the first prompt titles the tile",
      event: "UserPromptSubmit",
      start: { tool: "Read: a.ts", status: "idle" },
      body: { prompt: "  fix the\nlogin page  " },
      want: { status: "busy", tool: "", lastPrompt: "fix the\nlogin page", title: "fix the login page", titleDirty: true, lastTitleAt: 0 },
    },
    {
      what: "a later prompt only replaces the last prompt",
      event: "UserPromptSubmit",
      start: { lastPrompt: "first", title: "first" },
      body: { prompt: "second" },
      want: { lastPrompt: "second", title: "first", titleDirty: false, lastTitleAt: 5 },
    },
    {
      what: "a pinned title stays",
      event: "UserPromptSubmit",
      start: { pinnedTitle: true, title: "Mine" },
      body: { prompt: "go" },
      want: { lastPrompt: "go", title: "Mine", titleDirty: false },
    },
    {
      what: "a null prompt counts as empty",
      event: "UserPromptSubmit",
      start: { status: "idle" },
      body: { prompt: null },
      want: { status: "busy", lastPrompt: null, title: "shop" },
    },
    { what: "a number prompt in its text form", event: "UserPromptSubmit", body: { prompt: 42 }, want: { lastPrompt: "42" } },
    {
      what: "a long Bash command is cut",
      event: "PreToolUse",
      start: { status: "idle" },
      body: { tool_name: "Bash", tool_input: { command: LONG } },
      want: { status: "busy", tool: "Bash: " + "x".repeat(37) + "\u2026" },
    },
    {
      what: "an edit shows the file name alone",
      event: "PreToolUse",
      body: { tool_name: "Edit", tool_input: { file_path: "C:\\src\\shop\\cart.ts" } },
      want: { tool: "Edit: cart.ts" },
    },
    { what: "a tool without a name", event: "PreToolUse", start: { tool: "old" }, body: {}, want: { tool: "" } },
    { what: "after a tool", event: "PostToolUse", start: { tool: "Bash: ls" }, body: {}, want: { tool: "", status: "busy" } },
    {
      what: "an idle prompt notification changes nothing",
      event: "Notification",
      start: { status: "idle", tool: "Read: a.ts" },
      body: { notification_type: "idle_prompt" },
      want: { status: "idle", tool: "Read: a.ts" },
    },
    {
      what: "a sign-in notification changes nothing",
      event: "Notification",
      body: { notification_type: "auth_success" },
      want: { status: "busy" },
    },
    {
      what: "a permission question waits",
      event: "Notification",
      start: { tool: "Bash: rm" },
      body: { notification_type: "permission_prompt" },
      want: { status: "waiting", tool: "" },
    },
    { what: "a notification without a type waits", event: "Notification", body: { notification_type: null }, want: { status: "waiting" } },
    {
      what: "stop after a prompt finishes",
      event: "Stop",
      start: { lastPrompt: "go", tool: "Bash: ls" },
      body: {},
      want: { status: "idle", finished: true, titleDirty: true, tool: "" },
    },
    { what: "stop on an idle tile", event: "Stop", start: { status: "idle", lastPrompt: "go" }, body: {}, want: { finished: false, titleDirty: true } },
    { what: "stop before any prompt", event: "Stop", body: {}, want: { status: "idle", finished: false } },
    { what: "a session start", event: "SessionStart", start: { tool: "x" }, body: { session_id: "s-1" }, want: { status: "idle", tool: "", claudeSessionId: "s-1" } },
    { what: "an unknown event", event: "SubagentStop", start: { tool: "x" }, body: {}, want: { status: "busy", tool: "x" } },
  ];

  for (const c of cases) {
    it(c.what, () => {
      const { t } = tileIn(c.start);
      t.handleHook(c.event, c.body);
      for (const [k, v] of Object.entries(c.want)) expect(t[k as keyof Tile], String(k)).toEqual(v);
    });
  }

  it("redraws the header whatever the event", () => {
    const { t } = tileIn({ status: "idle" });
    t.tool = "Read: notes.md";
    t.handleHook("Notification", { notification_type: "idle_prompt" });
    expect(t.dom.sub.textContent).toContain("Read: notes.md");
    t.title = "Changed";
    t.handleHook("NoSuchEvent", {});
    expect(t.dom.title.textContent).toBe("Changed");
  });

  it("stores a new session id once and reports it", () => {
    const { t, rec } = tileIn();
    t.handleHook("PostToolUse", { session_id: "a" });
    t.handleHook("PostToolUse", { session_id: "a" });
    for (const bad of ["", 7, null]) t.handleHook("PostToolUse", { session_id: bad });
    expect(t.claudeSessionId).toBe("a");
    expect(rec.events.filter((e) => e.startsWith("sessionId"))).toHaveLength(1);
  });

  // The wall saves the open tiles on this report; a prompt that was not reported was lost
  // at the next start, with the title it gave.
  it("reports a new conversation id or prompt once the tile holds it, for the saved open tiles", () => {
    const { t } = tileIn();
    const saved: [string | null, string | null, string][] = [];
    t.host.onSessionId = (x) => saved.push([x.claudeSessionId, x.lastPrompt, x.title]);
    t.handleHook("SessionStart", { session_id: "s1" });
    t.handleHook("UserPromptSubmit", { session_id: "s1", prompt: "fix the login form" });
    t.handleHook("PreToolUse", { session_id: "s1", tool_name: "Read" });
    t.handleHook("UserPromptSubmit", { session_id: "s1", prompt: "  " });
    t.handleHook("UserPromptSubmit", { session_id: "s1", prompt: "and the signup" });
    expect(saved).toEqual([
      ["s1", null, "shop"],
      ["s1", "fix the login form", "fix the login form"],
      ["s1", "and the signup", "fix the login form"],
    ]);
  });

  it("an ended tile learns only its session id", () => {
    const { t, rec } = tileIn({ lastPrompt: "go" });
    t.exited(null);
    const tool = t.tool;
    rec.events.length = 0;
    t.handleHook("UserPromptSubmit", { session_id: "new", prompt: "more" });
    t.handleHook("SessionStart", {});
    expect(t.claudeSessionId).toBe("new");
    expect(t.status).toBe("exited");
    expect(t.tool).toBe(tool);
    expect(t.lastPrompt).toBe("go");
    expect(rec.events).toEqual([`sessionId ${t.id.slice(0, 8)}`]);
  });
});

describe("rename and AI titles", () => {
  it("a rename pins the title for good, cut at 48", () => {
    const { t, rec } = tileIn();
    t.rename("A very long name for a tile, with words: and more of them, ok");
    expect(t.title).toBe("A very long name for a tile, with words: and mo\u2026");
    expect(t.title.length).toBe(48);
    expect([t.pinnedTitle, t.userNamed, t.titleDirty, t.lastTitleAt]).toEqual([true, true, false, Number.MAX_SAFE_INTEGER]);
    expect(t.dom.title.textContent).toBe(t.title);
    expect(rec.events).toContain(`title ${t.id.slice(0, 8)}`);
  });

  it("cuts a 60-character title without a trailing separator", () => {
    const { t } = tileIn();
    t.rename("a".repeat(45) + ", -" + "b".repeat(12));
    expect(t.title).toBe("a".repeat(45) + "\u2026");
  });

  it("a blank rename changes nothing", () => {
    const { t, rec } = tileIn();
    t.rename(" \n\t ");
    expect(t.title).toBe("shop");
    expect(t.pinnedTitle).toBe(false);
    expect(rec.events).toEqual([]);
  });

  it("a name from the naming run pins the title but is not the user's", () => {
    const { t, rec } = tileIn();
    t.applyAiTitle("Shop Checkout");
    expect([t.title, t.pinnedTitle, t.userNamed, t.lastTitleAt]).toEqual(["Shop Checkout", true, false, Number.MAX_SAFE_INTEGER]);
    t.applyAiTitle("Other");
    expect(t.title).toBe("Shop Checkout");
    expect(rec.events.filter((e) => e.startsWith("title"))).toHaveLength(1);
  });

  it("a user's name made during the run wins", () => {
    const { t } = tileIn();
    t.rename("Mine");
    t.applyAiTitle("Theirs");
    expect(t.title).toBe("Mine");
  });

  it("unpinning frees the title for the next run and keeps it shown", () => {
    const { t, rec } = tileIn();
    t.rename("Mine");
    rec.events.length = 0;
    t.unpinTitle();
    expect([t.title, t.pinnedTitle, t.userNamed, t.titleDirty, t.lastTitleAt]).toEqual(["Mine", false, false, true, 0]);
    expect(rec.events).toEqual([`title ${t.id.slice(0, 8)}`]);
  });

  it("the naming context is the last prompt, else the end of the screen", async () => {
    const { t } = tileIn();
    await new Promise<void>((r) => t.term.write("line one\r\n" + "y".repeat(3000), r));
    const ctx = t.namingContext();
    expect(ctx.length).toBe(1800);
    expect(ctx.endsWith("y")).toBe(true);
    t.lastPrompt = "build the cart";
    expect(t.namingContext()).toBe("build the cart");
  });
});
