import { describe, expect, it } from "vitest";
import { feedChange, feedLogLine, metricsChange, metricsLogLine, type Feed } from "./metrics";

describe("numbers post", () => {
  it("turns entries into numbers, at most the first five, dropping unlabelled ones", () => {
    const change = metricsChange({
      metrics: [
        { label: "Users", command: "psql -tAc 'select 1'", every: 5 },
        { label: "Launch", value: "12 Oct" },
        { command: "echo 1" },
        { label: "  Orders today and tomorrow  ", command: "  echo 2", every: "soon" },
        { label: "Nil", value: null, command: "   " },
        { label: "Sixth", command: "echo 6" },
        { label: "Seventh" },
      ],
    });
    expect(change).toEqual({
      kind: "set",
      metrics: [
        { label: "Users", value: "", command: "psql -tAc 'select 1'", every: 15, updatedAt: null },
        { label: "Launch", value: "12 Oct", command: null, every: null, updatedAt: null },
        { label: "Orders today and…", value: "", command: "  echo 2", every: 60, updatedAt: null },
        { label: "Nil", value: "null", command: null, every: null, updatedAt: null },
      ],
    });
  });

  it("reads labels and values as text and cuts them to their widths", () => {
    const change = metricsChange({ metrics: [{ label: 2026, value: 1234567.5, command: "x", every: 120 }, { label: "v", value: "a".repeat(20) }] });
    expect(change).toMatchObject({
      kind: "set",
      metrics: [
        { label: "2026", value: "1234567.5", every: 120 },
        { label: "v", value: "a".repeat(15) + "…" },
      ],
    });
  });

  it.each([
    ["clear", { clear: true }, { kind: "set", metrics: [] }],
    ["clear wins over a list", { clear: true, metrics: [{ label: "x" }] }, { kind: "set", metrics: [] }],
    ["clear as text is no clear", { clear: "true" }, { kind: "keep" }],
    ["no list", { metrics: { label: "x" } }, { kind: "keep" }],
    ["not an object", null, { kind: "keep" }],
    ["empty list", { metrics: [] }, { kind: "set", metrics: [] }],
    ["a null among the first five", { metrics: [{ label: "a" }, null] }, { kind: "ignore" }],
    ["a null after the fifth", { metrics: [1, 2, 3, 4, 5, null] }, { kind: "set", metrics: [] }],
  ])("%s", (_name, payload, want) => {
    expect(metricsChange(payload)).toEqual(want);
  });

  it("log lines", () => {
    const change = metricsChange({ metrics: [{ label: "Users" }, { label: "MRR" }] });
    if (change.kind !== "set") throw new Error(change.kind);
    expect(metricsLogLine("0123456789abcdef", change.metrics)).toBe("metrics 01234567: Users, MRR");
    expect(metricsLogLine("0123456789abcdef", [])).toBe("metrics 01234567: cleared");
  });
});

describe("feed post", () => {
  const old: Feed = {
    label: "News",
    command: "./news.sh",
    every: 300,
    items: [{ title: "Old headline", url: "https://example.invalid/a" }],
    updatedAt: 1700000000.5,
  };

  it("keeps the shown items only when the command is the same", () => {
    expect(feedChange({ label: "Delfi", command: "./news.sh", every: 10 }, old)).toEqual({
      kind: "set",
      feed: { label: "Delfi", command: "./news.sh", every: 30, items: old.items, updatedAt: null },
    });
    expect(feedChange({ label: "Delfi", command: "./other.sh" }, old)).toEqual({
      kind: "set",
      feed: { label: "Delfi", command: "./other.sh", every: 120, items: [], updatedAt: null },
    });
  });

  it.each([
    ["clear", { clear: true }, { kind: "set", feed: null }],
    ["no label", { command: "x" }, { kind: "ignore" }],
    ["blank label", { label: " \n ", command: "x" }, { kind: "ignore" }],
    ["no command", { label: "x" }, { kind: "ignore" }],
    ["null command", { label: "x", command: null }, { kind: "ignore" }],
    ["clear as text", { clear: "true" }, { kind: "ignore" }],
  ])("%s", (_name, payload, want) => {
    expect(feedChange(payload, old)).toEqual(want);
  });

  it("keeps the command untrimmed and the label shortened", () => {
    const change = feedChange({ label: "Latest signups this week", command: " ./s.sh ", every: "90" }, null);
    expect(change).toEqual({
      kind: "set",
      feed: { label: "Latest signups th…", command: " ./s.sh ", every: 90, items: [], updatedAt: null },
    });
  });

  it("log lines", () => {
    expect(feedLogLine("abcdefgh-1234", old)).toBe("feed abcdefgh: News");
    expect(feedLogLine("abcdefgh-1234", null)).toBe("feed abcdefgh: cleared");
  });
});
