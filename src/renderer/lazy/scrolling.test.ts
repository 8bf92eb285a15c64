// @vitest-environment jsdom
import { expect, it } from "vitest";
import type { Terminal } from "@xterm/xterm";
import { mediaQueries } from "../../../tests/renderer/support/agent_fixture";
import { keepEmptyRowMaps, scrollOncePerFrame } from "./scrolling";

// Scrolled output with colours, combining and wide characters, and underline colours (which
// the rows keep in their maps), between runs of plain lines.
function output(lines: number, from = 0, plainOnly = false): string {
  let s = "";
  for (let i = from; i < from + lines; i++) {
    if (plainOnly) s += `\x1b[38;5;${i % 256}m${i}\x1b[0m plain\r\n`;
    else if (i % 9 === 4) s += `e\u0301 combined ${i}\r\n`;
    else if (i % 9 === 7) s += `\x1b[4:3m\x1b[58;2;250;${i % 255};0mcurly ${i}\x1b[59;24m 漢字\r\n`;
    else s += `\x1b[38;5;${i % 256}m${i}\x1b[0m plain \x1b[1;38;2;10;${i % 255};200mtrue\x1b[22;39m ${"x".repeat(i % 30)}\r\n`;
  }
  return s;
}

interface Row {
  _data: Uint32Array;
  _combined: Record<string, unknown>;
  _extendedAttrs: Record<string, unknown>;
}
type Core = { _core: { buffer: { lines: { length: number; get(i: number): Row } } } };
const rowsOf = (term: Terminal) => (term as unknown as Core)._core.buffer.lines;

// Every cell of every row, as the library holds it.
function contents(term: Terminal): string[] {
  const lines = rowsOf(term);
  const out: string[] = [];
  for (let i = 0; i < lines.length; i++) {
    const r = lines.get(i);
    out.push(JSON.stringify([Array.from(r._data), r._combined, r._extendedAttrs]));
  }
  return out;
}

function frames(): () => void {
  const waiting: FrameRequestCallback[] = [];
  window.requestAnimationFrame = (cb: FrameRequestCallback) => waiting.push(cb);
  window.cancelAnimationFrame = () => {};
  return () => {
    for (const cb of waiting.splice(0)) cb(performance.now());
  };
}

async function opened() {
  const { Terminal } = await import("@xterm/xterm");
  const term = new Terminal({ cols: 50, rows: 10, scrollback: 40 });
  const mount = document.createElement("div");
  document.body.append(mount);
  term.open(mount);
  const write = (data: string) => new Promise<void>((done) => term.write(data, done));
  return { term, write };
}

type Scrollable = {
  setScrollDimensions(d: unknown): void;
  setScrollPosition(p: unknown): void;
  getScrollPosition(): { scrollTop: number };
  getScrollDimensions(): { scrollHeight: number };
};
const scrollable = (term: Terminal) =>
  (term as unknown as { _core: { _viewport: { _scrollableElement: Scrollable } } })._core._viewport._scrollableElement;

it("brings the scroll bar up to date once a frame, where it followed the output to the same place", async () => {
  mediaQueries();
  const frame = frames();
  const plain = await opened();
  const once = await opened();
  expect(scrollOncePerFrame(once.term)).toBe(true);
  const calls = { plain: 0, once: 0 };
  for (const [name, t] of [["plain", plain.term], ["once", once.term]] as const) {
    const s = scrollable(t);
    const dims = s.setScrollDimensions.bind(s);
    s.setScrollDimensions = (d) => {
      calls[name]++;
      dims(d);
    };
  }
  for (let round = 0; round < 5; round++) {
    await plain.write(output(60));
    await once.write(output(60));
    frame();
    expect(scrollable(once.term).getScrollPosition().scrollTop).toBe(scrollable(plain.term).getScrollPosition().scrollTop);
    expect(scrollable(once.term).getScrollDimensions().scrollHeight).toBe(
      scrollable(plain.term).getScrollDimensions().scrollHeight,
    );
  }
  expect(calls.plain).toBeGreaterThanOrEqual(5 * 50);
  // At most the library's own once-a-frame update besides.
  expect(calls.once).toBeLessThanOrEqual(2 * 5);
  expect(contents(once.term)).toEqual(contents(plain.term));
  // The user's own scrolling still goes through at once.
  once.term.scrollLines(-5);
  plain.term.scrollLines(-5);
  expect(once.term.buffer.active.viewportY).toBe(plain.term.buffer.active.viewportY);
  plain.term.dispose();
  once.term.dispose();
});

it("keeps a recycled row's empty maps, and gives a row with content maps of its own", async () => {
  mediaQueries();
  frames();
  // What the library alone holds, before its rows are changed.
  const plain = await opened();
  await plain.write(output(200));
  await plain.write(output(120, 200, true));
  const expected = contents(plain.term);
  plain.term.dispose();

  const kept = await opened();
  expect(keepEmptyRowMaps(kept.term)).toBe(true);
  expect(keepEmptyRowMaps(kept.term)).toBe(true);
  await kept.write(output(30));
  const lines = rowsOf(kept.term);
  const before = Array.from({ length: lines.length }, (_, i) => [lines.get(i), lines.get(i)._combined] as const);
  await kept.write(output(170, 30));
  const between = Array.from({ length: lines.length }, (_, i) => [lines.get(i), lines.get(i)._combined, lines.get(i)._extendedAttrs] as const);
  await kept.write(output(120, 200, true));
  expect(contents(kept.term)).toEqual(expected);
  // The rows went round the scrollback several times: those that held plain lines all the
  // while kept their maps, and after plain lines alone, each row has what it had.
  const empty = (...maps: object[]) => maps.every((m) => Object.keys(m).length === 0);
  expect(before.filter(([row, map]) => row._combined === map).length).toBeGreaterThan(0);
  const plainRows = between.filter(([, a, b]) => empty(a, b));
  const fullRows = between.filter(([, a, b]) => !empty(a, b));
  expect(plainRows.length).toBeGreaterThan(0);
  expect(fullRows.length).toBeGreaterThan(0);
  expect(plainRows.every(([row, a, b]) => row._combined === a && row._extendedAttrs === b)).toBe(true);
  expect(fullRows.every(([row, a, b]) => row._combined !== a && row._extendedAttrs !== b)).toBe(true);
  // No two rows share a map.
  const maps = new Set<object>();
  for (let i = 0; i < lines.length; i++) {
    maps.add(lines.get(i)._combined);
    maps.add(lines.get(i)._extendedAttrs);
  }
  expect(maps.size).toBe(2 * lines.length);
  kept.term.dispose();
});

it("changes nothing in a terminal that is not built as expected", () => {
  const bare = {} as Terminal;
  expect(scrollOncePerFrame(bare)).toBe(false);
  expect(keepEmptyRowMaps(bare)).toBe(false);
});
