import { describe, expect, test } from "vitest";
import { canResume, deadDetail, type DeadView, feedSource, metricWidth, statusClasses, statusLabel, subLine } from "./labels";
import type { Feed, TileStatus } from "./host";

describe("status label and classes", () => {
  test.each<[TileStatus, boolean, string, string[]]>([
    ["idle", true, "done", ["finished"]],
    ["busy", true, "working", ["working"]],
    ["waiting", true, "NEEDS YOU", ["waiting"]],
    ["idle", false, "idle", []],
    ["busy", false, "working", ["working"]],
    ["exited", false, "ended", ["exited"]],
    ["exited", true, "ended", ["exited"]],
  ])("%s, finished %s → %s", (status, finished, label, classes) => {
    expect(statusLabel({ status, finished })).toBe(label);
    expect(statusClasses({ status, finished }).filter(([, on]) => on).map(([c]) => c)).toEqual(classes);
  });
});

test("sub line: label, tool when running, folder, three blanks apart", () => {
  expect(subLine("working", "Edit app.ts", "~")).toBe("working   Edit app.ts   ~");
  expect(subLine("idle", "", "~/src")).toBe("idle   ~/src");
});

test.each([
  [400, 5, 72],
  [1000, 1, 170],
  [0, 1, 170],
  [0, 5, 72],
  [600, 4, 140],
])("a number cell in a %i px tile with %i numbers is %i px", (w, n, px) => expect(metricWidth(w, n)).toBe(px));

describe("feed source line", () => {
  const feed = (items: Feed["items"], updatedAt: number | null): Feed => ({ label: "News", command: "x", every: 120, items, updatedAt });
  const clock = (s: number) => `t${s}`;
  test.each([
    [feed([], null), "NEWS   loading\u2026"],
    [feed([], 5), "NEWS   t5   loading\u2026"],
    [feed([{ title: "a", url: "" }], 5), "NEWS   t5"],
  ])("%#", (f, line) => expect(feedSource(f, clock)).toBe(line));
});

describe("end panel", () => {
  const agent = { isShell: false, claudeSessionId: null, continueLatest: false, lastPrompt: null };
  test("a 300-character last prompt is cut to 120 with the ellipsis last", () => {
    const d = deadDetail({ ...agent, lastPrompt: "word ".repeat(60) });
    expect(d.startsWith("Last request: word word")).toBe(true);
    const shown = d.slice("Last request: ".length);
    expect(shown.length).toBeLessThanOrEqual(120);
    expect(shown.endsWith("word\u2026")).toBe(true);
    expect(deadDetail({ ...agent, lastPrompt: "x".repeat(300) }).slice(14)).toBe("x".repeat(119) + "\u2026");
  });
  test.each<[string, Partial<DeadView>, string, boolean]>([
    ["a shell", { isShell: true }, "The shell ended.", false],
    ["a shell with a stray session id", { isShell: true, claudeSessionId: "abc" }, "The shell ended.", false],
    ["an agent that never learned a conversation", {}, "No conversation was started.", false],
    ["one whose session never got a prompt", { claudeSessionId: "abc", conversation: false }, "No conversation was started.", false],
    ["one with a conversation on disk, no prompt of its own", { claudeSessionId: "abc", conversation: true }, "The conversation can be continued.", true],
    ["one whose conversation is not known yet", { claudeSessionId: "abc", conversation: null }, "The conversation can be continued.", true],
    ["one opened to continue the newest", { continueLatest: true, lastPrompt: "go" }, "Last request: go", true],
    ["one with a session and a prompt", { claudeSessionId: "abc", lastPrompt: "go", conversation: true }, "Last request: go", true],
  ])("%s", (_what, over, detail, can) => {
    const t = { ...agent, ...over };
    expect([deadDetail(t), canResume(t)]).toEqual([detail, can]);
  });
});
