// @vitest-environment jsdom
import { expect, it } from "vitest";
import { mediaQueries } from "../../../tests/renderer/support/agent_fixture";

// Scrolled, coloured output with wide characters, a cursor and attributes that change along each row.
function output(lines: number): string {
  let s = "";
  for (let i = 0; i < lines; i++) {
    const c = 31 + (i % 7);
    s += `\x1b[${c}m${i}\x1b[0m \x1b[1;4mbold\x1b[0m \x1b[38;2;10;${i % 255};200mtrue\x1b[0m 漢字 é ${"x".repeat(i % 30)}\r\n`;
  }
  return s + "\x1b[7mprompt\x1b[0m $ ";
}

const settle = () => new Promise((r) => setTimeout(r, 5));

// Frames come from timers, and the page's media queries answer: the view draws as in a page.
function timerFrames(): void {
  window.requestAnimationFrame = (cb: FrameRequestCallback) => setTimeout(() => cb(performance.now()), 0) as unknown as number;
  window.cancelAnimationFrame = (id: number) => clearTimeout(id);
  mediaQueries();
}

async function opened(recycle: boolean) {
  const { Terminal, recycleRows } = await import("./term");
  const term = new Terminal({ cols: 60, rows: 12, scrollback: 100 });
  const mount = document.createElement("div");
  document.body.append(mount);
  term.open(mount);
  const rows = mount.querySelector(".xterm-rows")!;
  if (recycle) expect(recycleRows(term)).toBe(true);
  const write = (data: string) => new Promise<void>((done) => term.write(data, done));
  // Every row drawn now, as a frame would.
  const draw = () => (term as unknown as { refresh(a: number, b: number): void }).refresh(0, 11);
  return { term, rows, write, draw };
}

it("draws rows exactly as the library does, with the spans it let go of", async () => {
  timerFrames();
  const plain = await opened(false);
  const kept = await opened(true);
  const seen = { plain: new Set<Element>(), kept: new Set<Element>() };
  try {
    let spans = 0;
    for (let round = 0; round < 40; round++) {
      const chunk = output(round + 3);
      await plain.write(chunk);
      await kept.write(chunk);
      await new Promise((r) => setTimeout(r, 5));
      spans = Math.max(spans, kept.rows.querySelectorAll("span").length);
      for (const e of plain.rows.querySelectorAll("span")) seen.plain.add(e);
      for (const e of kept.rows.querySelectorAll("span")) seen.kept.add(e);
      // Same screen, byte for byte, in both.
      expect(kept.rows.innerHTML).toBe(plain.rows.innerHTML);
    }
    // Redraws take the spans they let go of: the rows were drawn from little more than the
    // most a screen held, where the library alone made a new set every redraw.
    expect(spans).toBeGreaterThan(40);
    expect(seen.plain.size).toBeGreaterThan(20 * spans);
    expect(seen.kept.size).toBeLessThan(2 * spans);
    // A selection and a clear go through the same rows and keep them right.
    plain.term.selectAll();
    kept.term.selectAll();
    plain.term.clear();
    kept.term.clear();
    await plain.write("after clear\r\n");
    await kept.write("after clear\r\n");
    await new Promise((r) => setTimeout(r, 5));
    expect(kept.rows.innerHTML).toBe(plain.rows.innerHTML);
    expect(kept.rows.textContent).toContain("after clear");
  } finally {
    plain.term.dispose();
    kept.term.dispose();
  }
});

type Pair = Awaited<ReturnType<typeof opened>>;

// Each step happens in both terminals; after it the screens must be the same, byte for byte.
const steps: [string, (t: Pair) => Promise<void> | void][] = [
  ["a full screen, pale colours on its last lines", (t) =>
    t.write(output(20) + "\r\n\x1b[38;2;250;240;120mpale\x1b[0m \x1b[93myellow\x1b[0m\r\n$ ")],
  ["three lines more", (t) => t.write("one\r\ntwo\r\n\x1b[32mthree\x1b[0m\r\n$ ")],
  ["a line changed in place above the cursor", (t) => t.write("\x1b7\x1b[3;1H\x1b[1;31mchanged\x1b[0m\x1b8")],
  ["a combining mark changed, the cells' words the same", (t) =>
    t.write("\x1b7\x1b[5;1He\u0301e\u0301\x1b8").then(() => t.write("\x1b7\x1b[5;1He\u0300e\u0301\x1b8"))],
  ["an underline's style changed", (t) =>
    t.write("\x1b7\x1b[6;1H\x1b[4:1mline\x1b[0m\x1b8").then(() => t.write("\x1b7\x1b[6;1H\x1b[4:3mline\x1b[0m\x1b8"))],
  ["the cursor moved up and back", (t) => t.write("\x1b[4A").then(() => t.write("\x1b[4B"))],
  ["the theme and the contrast", (t) => {
    t.term.options.theme = { background: "#fdfdfd", foreground: "#333333" };
    t.term.options.minimumContrastRatio = 4.5;
  }],
  ["bold in bright colours", (t) => { t.term.options.drawBoldTextInBrightColors = false; }],
  ["a selection and its end", (t) => {
    t.term.select(2, 3, 40);
  }],
  ["the selection gone, then scrolled", (t) => {
    t.term.clearSelection();
    return t.write("four\r\nfive\r\n");
  }],
  ["scrolled back and forth", (t) => {
    t.term.scrollLines(-5);
    t.term.scrollLines(2);
  }],
  ["at the bottom again", (t) => t.term.scrollToBottom()],
  ["the other screen and back", (t) => t.write("\x1b[?1049h\x1b[Hfull screen program").then(() => t.write("\x1b[?1049l"))],
  ["fewer rows, then more", (t) => {
    t.term.resize(60, 8);
    t.term.resize(50, 12);
  }],
  ["cleared", (t) => { t.term.clear(); }],
  ["reset, then the same lines again", (t) => {
    t.term.reset();
    return t.write(output(20));
  }],
];

it("keeps rows whose lines did not change, and the screen exactly as the library draws it", async () => {
  timerFrames();
  const plain = await opened(false);
  const kept = await opened(true);
  try {
    for (const [what, step] of steps) {
      await step(plain);
      await step(kept);
      await settle();
      plain.draw();
      kept.draw();
      await settle();
      expect(kept.rows.innerHTML, what).toBe(plain.rows.innerHTML);
    }
  } finally {
    plain.term.dispose();
    kept.term.dispose();
  }
});

it("builds only the rows that scrolled in, the cursor's and the changed ones", async () => {
  timerFrames();
  const t = await opened(true);
  const firsts = () => [...t.rows.children].map((row) => row.firstElementChild);
  try {
    await t.write(output(30));
    await settle();
    for (let round = 0; round < 5; round++) {
      const before = new Set(firsts());
      await t.write(`\x1b[33mline ${round}\x1b[0m a\r\nline b\r\n\x1b[1mline c\x1b[0m\r\n$ `);
      await settle();
      const built = firsts().filter((span) => !before.has(span)).length;
      // Three new lines, the prompt's (the cursor's) and the one it left.
      expect(built).toBeLessThanOrEqual(5);
      expect(t.rows.textContent).toContain(`line ${round} a`);
    }
  } finally {
    t.term.dispose();
  }
});
