import { describe, expect, it } from "vitest";
import { OutputFeed, type FeedClock } from "./feed";

// A clock and terminals driven by hand: a terminal takes in what it was handed when `parse`
// is called, and reports it parsed.
function rig(limits = { piece: 10, turn: 10, lanes: 1, hold: 80, typing: 500 }) {
  let now = 1000;
  const timers: { at: number; run: () => void }[] = [];
  const clock: FeedClock = {
    now: () => now,
    later: (run, ms) => void timers.push({ at: now + ms, run }),
  };
  const acks: [string, number][] = [];
  const feed = new OutputFeed(clock, (id, n) => acks.push([id, n]), limits);
  const shown = new Map<string, string>();
  const pending: { id: string; text: string; parsed: () => void; inside: string | null }[] = [];
  let parsing: string | null = null; // the terminal whose parsed call runs
  const terms = new Map<string, (text: string, parsed: () => void) => void>();
  const term = (id: string) => {
    let t = terms.get(id);
    if (!t) {
      t = (text: string, parsed: () => void) => void pending.push({ id, text, parsed, inside: parsing });
      terms.set(id, t);
    }
    return t;
  };
  return {
    feed,
    acks,
    shown,
    pending,
    term,
    put: (id: string, text: string) => feed.put(id, text, term(id)),
    /** Parses the first piece handed on; what it is. */
    step() {
      const p = pending.shift()!;
      shown.set(p.id, (shown.get(p.id) ?? "") + p.text);
      parsing = p.id;
      p.parsed();
      parsing = null;
      return p;
    },
    /** Parses everything handed on so far (and what that hands on, until nothing is left). */
    parse() {
      while (pending.length) this.step();
    },
    handed: () => pending.map((p) => `${p.id}:${p.text}`),
    advance(ms: number) {
      now += ms;
      for (const t of timers.splice(0).sort((a, b) => a.at - b.at)) {
        if (t.at <= now) t.run();
        else timers.push(t);
      }
    },
  };
}

describe("output feed", () => {
  it("hands the typed tile's output on at once, and the others' a piece at a time in turns", () => {
    const r = rig();
    r.feed.setForeground("t");
    r.put("a", "aaaaaa");
    r.put("a", "AAAAAA");
    r.put("b", "bbb");
    r.put("t", "echo");
    // One lane: a's first piece, and the typed tile's output beside it.
    expect(r.handed()).toEqual(["a:aaaaaa", "t:echo"]);
    r.parse();
    expect([...r.shown]).toEqual([
      ["a", "aaaaaaAAAAAA"],
      ["t", "echo"],
      ["b", "bbb"],
    ]);
    // Every unit acknowledged once it was parsed, per piece; a's second piece within its turn.
    expect(r.acks).toEqual([
      ["a", 6],
      ["t", 4],
      ["a", 6],
      ["b", 3],
    ]);
  });

  it("joins what waits into pieces of at most the piece size, and an event larger than that whole", () => {
    const r = rig();
    r.put("a", "x".repeat(4));
    // The first is handed on at once; the rest wait for it.
    for (const n of [3, 3, 3, 25, 2]) r.put("a", "y".repeat(n));
    const sizes: number[] = [];
    while (r.pending.length) {
      sizes.push(r.pending[0]!.text.length);
      const p = r.pending.shift()!;
      p.parsed();
    }
    expect(sizes).toEqual([4, 9, 25, 2]);
    expect(r.acks.reduce((n, [, u]) => n + u, 0)).toBe(40);
  });

  it("hands a background terminal its next piece while it parses, until its turn is over", () => {
    const r = rig({ piece: 4, turn: 8, lanes: 1, hold: 80, typing: 500 });
    for (const t of ["aaaa", "AAAA", "aaaa", "AAAA"]) r.put("a", t);
    r.put("b", "bbbb");
    const order: string[] = [];
    while (r.pending.length) {
      const p = r.step();
      order.push(`${p.id}:${p.text}${p.inside === p.id ? " (in its own parsing)" : ""}`);
    }
    expect(order).toEqual(["a:aaaa", "a:AAAA (in its own parsing)", "b:bbbb", "a:aaaa", "a:AAAA (in its own parsing)"]);
  });

  it("while the user types, hands every background piece on in a turn of its own", () => {
    const r = rig({ piece: 4, turn: 100, lanes: 1, hold: 80, typing: 500 });
    r.feed.input();
    r.advance(100);
    for (const t of ["aaaa", "AAAA"]) r.put("a", t);
    r.put("b", "bbbb");
    const order: string[] = [];
    while (r.pending.length) {
      const p = r.step();
      order.push(`${p.id}:${p.text}${p.inside === p.id ? " (in its own parsing)" : ""}`);
    }
    expect(order).toEqual(["a:aaaa", "b:bbbb", "a:AAAA"]);
  });

  it("hands the background nothing shortly after the user's input, then goes on with all of it", () => {
    const r = rig({ piece: 100, turn: 100, lanes: 2, hold: 80, typing: 500 });
    r.feed.setForeground("t");
    r.feed.input();
    r.put("a", "one");
    r.put("t", "echo");
    expect(r.handed()).toEqual(["t:echo"]);
    r.parse();
    r.advance(50);
    r.put("a", "two");
    expect(r.handed()).toEqual([]);
    r.advance(30);
    expect(r.handed()).toEqual(["a:onetwo"]);
    r.parse();
    expect(r.shown.get("a")).toBe("onetwo");
  });

  it("a tile that comes to the front gets what waited for it first, in order", () => {
    const r = rig({ piece: 100, turn: 100, lanes: 1, hold: 80, typing: 500 });
    r.put("b", "busy");
    r.put("a", "first ");
    r.feed.setForeground("a");
    r.put("a", "then");
    r.parse();
    expect(r.shown.get("a")).toBe("first then");
    expect(r.feed.isBackground("a")).toBe(false);
    expect(r.feed.isBackground("b")).toBe(true);
  });

  it("a closed tile's output is dropped and its lane freed", () => {
    const r = rig({ piece: 100, turn: 100, lanes: 1, hold: 80, typing: 500 });
    r.put("a", "gone");
    r.put("b", "kept");
    expect(r.handed()).toEqual(["a:gone"]);
    // The terminal is disposed and never reports its piece parsed.
    r.pending.length = 0;
    r.feed.drop(r.term("a"));
    expect(r.handed()).toEqual(["b:kept"]);
    expect(r.feed.waiting(r.term("a"))).toBe(0);
  });

  it("a tile started again under the same id keeps its own output when the old one goes", () => {
    const r = rig({ piece: 100, turn: 100, lanes: 1, hold: 80, typing: 500 });
    const seen: string[] = [];
    const old = (text: string) => seen.push(`old:${text}`);
    const fresh = (text: string, parsed: () => void) => {
      seen.push(`new:${text}`);
      parsed();
    };
    r.put("b", "busy");
    r.feed.put("a", "stale", old);
    r.feed.put("a", "fresh", fresh);
    r.feed.drop(old);
    r.parse();
    expect(seen).toEqual(["new:fresh"]);
  });
});
