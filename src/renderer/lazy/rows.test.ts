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
  window.requestAnimationFrame = (cb: FrameRequestCallback) => setTimeout(() => cb(performance.now()), 0) as unknown as number;
  window.cancelAnimationFrame = (id: number) => clearTimeout(id);
  mediaQueries();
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
