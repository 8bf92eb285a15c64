import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App, mergeState, type Feed, type Metric } from "./index";
import { stubBridge, type BridgeCall } from "../../../tests/renderer/support/bridge";

let calls: BridgeCall[];

beforeEach(() => {
  calls = stubBridge();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

function app(saved: Record<string, unknown> = {}): App {
  const a = new App();
  a.state = mergeState(saved);
  return a;
}

const sets = () => calls.filter((c) => c.cmd === "state_set");

describe("save", () => {
  it("folds twenty saves 100 ms apart into one state_set, 150 ms after the last", () => {
    vi.useFakeTimers();
    const a = app();
    for (let i = 0; i < 20; i++) {
      a.state.zoomScale = i;
      a.save();
      vi.advanceTimersByTime(100);
    }
    expect(sets()).toHaveLength(0);
    vi.advanceTimersByTime(49);
    expect(sets()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(sets()).toHaveLength(1);
    expect((sets()[0]!.args.state as Record<string, unknown>).zoomScale).toBe(19);
    vi.advanceTimersByTime(1000);
    expect(sets()).toHaveLength(1);
    expect(a.saver.pending).toBe(false);
  });

  it("sends unknown fields back with every save", () => {
    vi.useFakeTimers();
    const a = app({ fromNewerBuild: { keep: true } });
    for (let i = 0; i < 3; i++) {
      a.state.aiTitles = i % 2 === 0;
      a.save();
      vi.advanceTimersByTime(150);
    }
    expect(sets()).toHaveLength(3);
    for (const s of sets()) expect((s.args.state as Record<string, unknown>).fromNewerBuild).toEqual({ keep: true });
  });

  it("swallows a failing state_set", async () => {
    vi.useFakeTimers();
    const rejections: unknown[] = [];
    const onRejection = (e: unknown) => rejections.push(e);
    process.on("unhandledRejection", onRejection);
    vi.stubGlobal("window", { __zelkwall: { invoke: () => Promise.reject("disk full") } });
    const a = app();
    a.save();
    vi.advanceTimersByTime(150);
    vi.useRealTimers();
    await new Promise((r) => setTimeout(r, 10));
    process.off("unhandledRejection", onRejection);
    expect(rejections).toEqual([]);
  });
});

describe("log and openUrl", () => {
  it("send their call, log a refused opening and never surface a refusal", async () => {
    const rejections: unknown[] = [];
    const onRejection = (e: unknown) => rejections.push(e);
    process.on("unhandledRejection", onRejection);
    const seen: { cmd: string; args: Record<string, unknown> }[] = [];
    vi.stubGlobal("window", {
      __zelkwall: {
        invoke: (cmd: string, args: Record<string, unknown>) => {
          seen.push({ cmd, args });
          return Promise.reject("Not allowed to open url file:///x");
        },
      },
    });
    const a = app();
    a.openUrl("file:///x");
    a.log("a line");
    await new Promise((r) => setTimeout(r, 10));
    process.off("unhandledRejection", onRejection);
    expect(seen).toEqual([
      { cmd: "plugin:opener|open_url", args: { url: "file:///x" } },
      { cmd: "log_line", args: { line: "a line" } },
      { cmd: "log_line", args: { line: "open: Not allowed to open url file:///x" } },
    ]);
    expect(rejections).toEqual([]);
  });
});

describe("getters", () => {
  it.each([
    [{ minFontSize: 30 }, 22, 24],
    [{ minFontSize: 5 }, 9, 13],
    [{}, 11.5, 15.5],
  ])("%j gives fontSize %s and zoomFontSize %s", (saved, size, zoom) => {
    const a = app(saved);
    expect(a.fontSize).toBe(size);
    expect(a.zoomFontSize).toBe(zoom);
  });

  it.each([
    ["paper", true],
    ["paperDark", true],
    ["light", false],
    ["system", false],
    [null, false],
  ])("themeMode %s: lightTerminal %s", (themeMode, light) => {
    expect(app({ themeMode }).lightTerminal).toBe(light);
  });

  it("read the record's fields", () => {
    const a = app({ fontName: "Consolas", altAsMeta: true, permissionMode: "auto", autoTrustHome: true });
    expect([a.fontName, a.altAsMeta, a.permissionMode, a.autoTrustHome]).toEqual(["Consolas", true, "auto", true]);
  });
});

describe("per-folder numbers and feeds", () => {
  const m: Metric = { label: "tests", value: "12", command: "npm test", every: 60, updatedAt: null };
  const feed: Feed = { label: "news", command: "news", every: 120, items: [{ title: "a", url: "https://x" }], updatedAt: 1 };

  it("hands out copies, so changing one never changes the record", () => {
    vi.useFakeTimers();
    const a = app();
    const list = [{ ...m }];
    a.saveMetrics("/p", list);
    list[0]!.value = "changed";
    const got = a.metricsFor("/p");
    expect(got).toEqual([m]);
    got[0]!.value = "99";
    got.push({ ...m });
    expect(a.metricsFor("/p")).toEqual([m]);

    a.saveFeed("/p", feed);
    const f = a.feedFor("/p")!;
    f.items.push({ title: "b", url: "" });
    f.items[0]!.title = "z";
    expect(a.feedFor("/p")).toEqual(feed);
  });

  it("removes an entry for an empty list or a null feed, and saves each change", () => {
    vi.useFakeTimers();
    const a = app({ tileMetrics: { "/p": [m] }, tileFeeds: { "/p": feed } });
    a.saveMetrics("/p", []);
    a.saveFeed("/p", null);
    expect(a.state.tileMetrics).toEqual({});
    expect(a.state.tileFeeds).toEqual({});
    expect(a.metricsFor("/p")).toEqual([]);
    expect(a.feedFor("/p")).toBeNull();
    vi.advanceTimersByTime(150);
    expect(sets()).toHaveLength(1);
  });

  it("keys folders exactly, and never by inherited names", () => {
    const a = app({ tileMetrics: { "/P": [m] } });
    expect(a.metricsFor("/p")).toEqual([]);
    expect(a.metricsFor("/P")).toHaveLength(1);
    expect(a.metricsFor("constructor")).toEqual([]);
    expect(a.feedFor("toString")).toBeNull();
    vi.useFakeTimers();
    a.saveMetrics("__proto__", [m]);
    expect(Object.getPrototypeOf(a.state.tileMetrics)).toBe(Object.prototype);
    expect(a.metricsFor("__proto__")).toEqual([m]);
  });
});
