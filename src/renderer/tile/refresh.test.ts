// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { feedItems, metricValue, type Tile } from "./index";
import { makeTile, recordingHost, settle, standIn, type Answer } from "../../../tests/renderer/support/agent_fixture";

let tiles: Tile[] = [];
afterEach(() => {
  for (const t of tiles) t.kill();
  tiles = [];
  vi.useRealTimers();
  document.body.replaceChildren();
});

// A stand-in `run_shell`: each command line answers what `outputs` holds for it.
function shellOf(outputs: Record<string, { code?: number; out?: string; timed_out?: boolean } | Error>) {
  const runs: string[] = [];
  const answer: Answer = (a) => {
    const line = String(a.line);
    runs.push(line);
    const o = outputs[line];
    if (o instanceof Error) throw o;
    return { code: o?.code ?? 0, out: o?.out ?? "", timed_out: o?.timed_out ?? false };
  };
  return { runs, answer };
}

function tileWith(outputs: Parameters<typeof shellOf>[0]) {
  const sh = shellOf(outputs);
  const calls = standIn({ run_shell: sh.answer });
  const host = recordingHost();
  const t = makeTile({ cwd: "/home/ana/shop" }, host);
  tiles.push(t);
  t.status = "idle";
  return { t, rec: host.rec, runs: sh.runs, calls };
}

describe("a number's value from its command", () => {
  const cases: [string, { code: number; out: string; timed_out: boolean }, string][] = [
    ["the last non-empty line, trimmed", { code: 0, out: "users\n  1,204  \r\n\n  \n", timed_out: false }, "1,204"],
    ["a long last line is cut at 16", { code: 0, out: "x".repeat(20), timed_out: false }, "x".repeat(15) + "\u2026"],
    ["a non-zero exit", { code: 1, out: "12\n", timed_out: false }, "?"],
    ["a time-out", { code: -1, out: "12\n", timed_out: true }, "?"],
    ["no output", { code: 0, out: " \n\n", timed_out: false }, "?"],
  ];
  for (const [what, r, want] of cases) it(what, () => expect(metricValue(r)).toBe(want));
});

describe("headlines from a feed command", () => {
  it("reads title<TAB>url lines, at most three", () => {
    const out =
      "Launch day\thttps://news.example/a\textra\r\n" +
      "Title alone\n" +
      "   \n" +
      "\thttps://no-title.example\n" +
      "Old mirror\tftp://files.example/x\n" +
      "Fourth\thttps://x.example/4\n";
    expect(feedItems(out)).toEqual([
      { title: "Launch day", url: "https://news.example/a" },
      { title: "Title alone", url: "" },
      { title: "Old mirror", url: "" },
    ]);
  });

  it("links only web addresses", () => {
    const urls = ["http://a.example", "https://b.example/x?y", "javascript:alert(1)", "httpx://c", "http:relative", "HTTP://d"];
    expect(feedItems(urls.map((u) => "t\t" + u).join("\n") + "\n").map((i) => i.url)).toEqual(["http://a.example", "https://b.example/x?y", ""]);
    expect(feedItems(urls.slice(2).map((u) => "t\t" + u).join("\n")).map((i) => i.url)).toEqual(["", "", ""]);
  });

  it("an item read back from the record with another scheme is shown as text", () => {
    standIn();
    const t = makeTile({ carryOver: true }, recordingHost({
      feedFor: () => ({ label: "F", command: "f", every: 30, updatedAt: null, items: [{ title: "x", url: "javascript:alert(1)" }, { title: "y", url: "https://ok.example" }] }),
    }));
    tiles.push(t);
    expect([...t.dom.feed.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual(["https://ok.example"]);
    expect(t.dom.feed.textContent).toContain("x");
  });

  it("cuts long titles at 140", () => {
    expect(feedItems("w ".repeat(100))[0]?.title.length).toBeLessThanOrEqual(140);
  });
});

describe("numbers posted by the agent", () => {
  it("takes the first five, drops unlabelled ones, refreshes those with a command", async () => {
    const { t, rec, runs } = tileWith({ "psql -tAc 'select count(*) from users'": { out: "1204\n" } });
    const ok = t.applyMetrics({
      metrics: [
        { label: "Users", command: "psql -tAc 'select count(*) from users'", every: 5 },
        { label: "", value: 3 },
        { label: "Launch", value: "12 Oct" },
        { label: "Rate", command: "echo 1", every: "soon" },
        { label: "Void", value: null },
        { label: "Sixth", value: 6 },
      ],
    });
    expect(ok).toBe(true);
    expect(t.metrics.map((m) => [m.label, m.value, m.command, m.every])).toEqual([
      ["Users", "", "psql -tAc 'select count(*) from users'", 15],
      ["Launch", "12 Oct", null, null],
      ["Rate", "", "echo 1", 60],
      ["Void", "null", null, null],
    ]);
    expect(rec.logs).toContain(`metrics ${t.id.slice(0, 8)}: Users, Launch, Rate, Void`);
    await settle();
    await settle();
    expect(runs).toEqual(["psql -tAc 'select count(*) from users'", "echo 1"]);
    expect(t.metrics[0]?.value).toBe("1204");
    expect(t.metrics[2]?.value).toBe("?");
    expect(t.dom.metrics.hidden).toBe(false);
    expect(t.dom.metrics.textContent).toContain("1204");
    expect(rec.savedMetrics.at(-1)?.[0]?.value).toBe("1204");
  });

  it("a null among the first five changes nothing", () => {
    const { t, rec, runs } = tileWith({});
    t.metrics = [{ label: "Keep", value: "1", command: null, every: null, updatedAt: null }];
    expect(t.applyMetrics({ metrics: [{ label: "A", value: 1 }, null] })).toBe(false);
    expect(t.metrics[0]?.label).toBe("Keep");
    expect([rec.logs, rec.savedMetrics, runs]).toEqual([[], [], []]);
  });

  it("clear empties them; a clear given as text is none; no list keeps them but saves", () => {
    const { t, rec } = tileWith({});
    t.applyMetrics({ metrics: [{ label: "A", value: 1 }] });
    t.applyMetrics({ clear: "true" });
    expect(t.metrics).toHaveLength(1);
    expect(rec.savedMetrics).toHaveLength(2);
    t.applyMetrics({ clear: true, metrics: [{ label: "B", value: 2 }] });
    expect(t.metrics).toEqual([]);
    expect(rec.logs.at(-1)).toBe(`metrics ${t.id.slice(0, 8)}: cleared`);
    expect(t.dom.metrics.hidden).toBe(true);
  });
});

describe("a feed posted by the agent", () => {
  it("sets the feed and fetches its headlines; the same command keeps them until then", async () => {
    const { t, rec, runs } = tileWith({ "news.sh": { out: "First <b>\thttps://n.example/1\n" } });
    expect(t.applyFeed({ label: "Delfi", command: "news.sh", every: 10 })).toBe(true);
    expect(t.feed?.every).toBe(30);
    expect(rec.logs).toContain(`feed ${t.id.slice(0, 8)}: Delfi`);
    await settle();
    expect(t.feed?.items).toEqual([{ title: "First <b>", url: "https://n.example/1" }]);
    // Titles are text, never markup.
    expect(t.dom.feed.querySelector("a")?.textContent).toBe("First <b>");
    expect(t.dom.feed.querySelector("b")).toBeNull();

    t.applyFeed({ label: "Delfi", command: "news.sh", every: 300 });
    expect(t.feed?.items).toHaveLength(1);
    t.applyFeed({ label: "Delfi", command: "other.sh" });
    expect(t.feed?.items).toEqual([]);
    expect(t.feed?.every).toBe(120);
    expect(runs[0]).toBe("news.sh");
  });

  it("a post without a label or a command changes nothing", () => {
    const { t, rec } = tileWith({});
    for (const p of [{ label: "News" }, { command: "x" }, { label: null, command: "x" }, { label: "  ", command: "x" }]) {
      expect(t.applyFeed(p)).toBe(false);
    }
    expect([t.feed, rec.logs, rec.savedFeeds]).toEqual([null, [], []]);
  });

  it("clear removes it", () => {
    const { t, rec } = tileWith({});
    t.applyFeed({ label: "News", command: "x" });
    t.applyFeed({ clear: true });
    expect(t.feed).toBeNull();
    expect(rec.savedFeeds.at(-1)).toBeNull();
    expect(rec.logs.at(-1)).toBe(`feed ${t.id.slice(0, 8)}: cleared`);
  });
});

describe("refreshing", () => {
  it("matches results by command text when the list is replaced during a run", async () => {
    let release: (v: unknown) => void = () => {};
    const calls = standIn({
      run_shell: (a) =>
        a.line === "slow" ? new Promise((r) => (release = r)).then(() => ({ code: 0, out: "7\n", timed_out: false })) : { code: 0, out: "1\n", timed_out: false },
    });
    const host = recordingHost();
    const t = makeTile({}, host);
    tiles.push(t);
    t.status = "idle";
    t.metrics = [{ label: "Slow", value: "", command: "slow", every: 60, updatedAt: null }];
    const run = t.refreshMetrics(true);
    await settle();
    // The agent replaces the list while "slow" runs: the same command moves, another one comes.
    t.metrics = [
      { label: "Fast", value: "", command: "fast", every: 60, updatedAt: null },
      { label: "Slow again", value: "", command: "slow", every: 60, updatedAt: null },
      { label: "Twin", value: "", command: "slow", every: 60, updatedAt: null },
    ];
    // A tick during the run is skipped.
    await t.refreshMetrics(true);
    release(null);
    await run;
    expect(calls.filter((c) => c.cmd === "run_shell").map((c) => c.args)).toEqual([{ line: "slow", cwd: "/home/ana/shop", timeoutMs: 20000 }]);
    expect(t.metrics.map((m) => m.value)).toEqual(["", "7", "7"]);
    expect(t.metrics[1]?.updatedAt).not.toBeNull();
    expect(t.refresh.metricsBusy).toBe(false);
  });

  it("a tile closed during a run stores nothing for its folder", async () => {
    const pending: ((v: unknown) => void)[] = [];
    standIn({ run_shell: () => new Promise((r) => pending.push(r)).then(() => ({ code: 0, out: "9\n", timed_out: false })) });
    const host = recordingHost();
    const t = makeTile({}, host);
    t.status = "idle";
    t.metrics = [{ label: "N", value: "", command: "n", every: 60, updatedAt: null }];
    t.feed = { label: "F", command: "f", every: 30, items: [], updatedAt: null };
    const runs = [t.refreshMetrics(true), t.refreshFeed(true)];
    await settle();
    t.kill();
    expect(pending).toHaveLength(2);
    for (const r of pending) r(null);
    await Promise.all(runs);
    expect([host.rec.savedMetrics, host.rec.savedFeeds, host.rec.events]).toEqual([[], [], []]);
  });

  it("runs a number again only once its interval has passed", async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ["Date"] });
    const { t, runs } = tileWith({ a: { out: "1" }, b: { out: "2" } });
    t.metrics = [
      { label: "A", value: "", command: "a", every: 15, updatedAt: null },
      { label: "B", value: "", command: "b", every: 60, updatedAt: null },
      { label: "Fixed", value: "9", command: null, every: null, updatedAt: null },
    ];
    await t.refreshMetrics(false);
    expect(runs).toEqual(["a", "b"]);
    vi.setSystemTime(1_000_000 + 20_000);
    await t.refreshMetrics(false);
    expect(runs).toEqual(["a", "b", "a"]);
    await t.refreshMetrics(true);
    expect(runs).toEqual(["a", "b", "a", "a", "b"]);
  });

  it("a failed call shows ? and still counts as a refresh", async () => {
    const { t, runs } = tileWith({ bad: new Error("no tile") });
    t.metrics = [{ label: "Bad", value: "5", command: "bad", every: 60, updatedAt: null }];
    await t.refreshMetrics(false);
    expect(t.metrics[0]?.value).toBe("?");
    await t.refreshMetrics(false);
    expect(runs).toEqual(["bad"]);
  });

  it("a feed: failure keeps the headlines, empty output empties them, a replaced feed drops the result", async () => {
    const outputs: Record<string, { code?: number; out?: string }> = { f: { code: 1, out: "x" } };
    const { t, rec } = tileWith(outputs);
    t.feed = { label: "News", command: "f", every: 30, items: [{ title: "Old", url: "" }], updatedAt: null };
    await t.refreshFeed(false);
    expect(t.feed.items).toEqual([{ title: "Old", url: "" }]);
    expect(t.feed.updatedAt).not.toBeNull();
    expect(rec.savedFeeds).toHaveLength(1);
    // Not due again yet; forced it runs.
    outputs.f = { code: 0, out: "" };
    await t.refreshFeed(false);
    expect(t.feed.items).toHaveLength(1);
    await t.refreshFeed(true);
    expect(t.feed.items).toEqual([]);

    outputs.f = { out: "New\n" };
    const saves = rec.savedFeeds.length;
    const run = t.refreshFeed(true);
    const replaced = { label: "News", command: "f", every: 30, items: [], updatedAt: null };
    t.feed = replaced;
    await run;
    expect(replaced.items).toEqual([]);
    expect(replaced.updatedAt).toBeNull();
    expect(rec.savedFeeds).toHaveLength(saves);
  });

  it("the timer ticks every 15 s while there is work, and stops when the session ends", async () => {
    vi.useFakeTimers();
    const { t, runs } = tileWith({ n: { out: "1" } });
    t.scheduleMetrics();
    expect(t.refresh.scheduled).toBe(false);
    t.metrics = [{ label: "N", value: "", command: "n", every: 15, updatedAt: null }];
    t.scheduleMetrics();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(runs).toEqual(["n"]);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(runs).toEqual(["n", "n"]);
    t.exited(null);
    expect(t.refresh.scheduled).toBe(false);
    await vi.advanceTimersByTimeAsync(60_000);
    await t.refreshMetrics(true);
    await t.refreshFeed(true);
    expect(runs).toEqual(["n", "n"]);
  });

  it("a started tile with carried-over numbers refreshes them at once", async () => {
    const { t, runs } = tileWith({ n: { out: "4" }, f: { out: "A\thttps://a.example\n" } });
    t.metrics = [{ label: "N", value: "3", command: "n", every: 600, updatedAt: Date.now() / 1000 }];
    t.feed = { label: "F", command: "f", every: 600, items: [], updatedAt: Date.now() / 1000 };
    t.startRefresh();
    await settle();
    expect(runs.sort()).toEqual(["f", "n"]);
    expect(t.refresh.scheduled).toBe(true);
  });
});
