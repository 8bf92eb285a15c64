import { describe, expect, test } from "vitest";
import { canResume, deadDetail, feedSource, metricWidth, statusClasses, statusLabel, subLine } from "./labels";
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
  test("a 300-character last prompt is cut to 120 with the ellipsis last", () => {
    const d = deadDetail("word ".repeat(60));
    expect(d.startsWith("Last request: word word")).toBe(true);
    const shown = d.slice("Last request: ".length);
    expect(shown.length).toBeLessThanOrEqual(120);
    expect(shown.endsWith("word\u2026")).toBe(true);
    expect(deadDetail("x".repeat(300)).slice(14)).toBe("x".repeat(119) + "\u2026");
  });
  test("no prompt", () => expect(deadDetail(null)).toBe("No conversation was started."));
  test.each([
    [false, "abc", false, true],
    [false, null, true, true],
    [false, null, false, false],
    [true, "abc", true, false],
  ])("shell %s, session %s, continue %s → can resume %s", (isShell, claudeSessionId, continueLatest, can) =>
    expect(canResume({ isShell, claudeSessionId, continueLatest })).toBe(can),
  );
});
