import { describe, expect, it } from "vitest";
import { spacedFrames, type FrameClock } from "./frames";

// A display that draws a frame every 16 ms, driven by hand.
function display() {
  let now = 0;
  let next = 0;
  let queue = new Map<number, (t: number) => void>();
  const clock: FrameClock = {
    now: () => now,
    request: (step) => {
      queue.set(++next, step);
      return next;
    },
    cancel: (id) => {
      queue.delete(id);
    },
  };
  return {
    clock,
    /** Moves time to `t` and draws a frame there. */
    frame(t: number) {
      now = t;
      const due = queue;
      queue = new Map();
      for (const step of due.values()) step(t);
    },
    /** Draws a frame every 16 ms from `from` to `to`. */
    frames(from: number, to: number) {
      for (let t = from; t <= to; t += 16) this.frame(t);
    },
    advance(t: number) {
      now = t;
    },
  };
}

const spacing = { soon: 50, streak: 250, gap: 100, input: 150, hold: 60 };

function spaced() {
  const d = display();
  return { d, f: spacedFrames(d.clock, spacing) };
}

// Output that keeps asking for a frame as soon as one is drawn; the times frames were drawn.
function flood(
  d: ReturnType<typeof display>,
  f: { request(cb: (t: number) => void): number },
  until: number,
  drawn: number[],
) {
  const draw = (t: number) => {
    drawn.push(t);
    if (t < until) f.request(draw);
  };
  f.request(draw);
}

describe("spaced frames", () => {
  it("draw a lone frame at once, and frames asked for now and then never wait", () => {
    const { d, f } = spaced();
    const drawn: number[] = [];
    for (let t = 0; t < 2000; t += 200) {
      d.advance(t);
      f.request((at) => drawn.push(at));
      d.frame(t + 16);
    }
    expect(drawn).toEqual([16, 216, 416, 616, 816, 1016, 1216, 1416, 1616, 1816]);
  });

  it("space frames asked for back to back, once that has gone on for a while", () => {
    const { d, f } = spaced();
    const drawn: number[] = [];
    flood(d, f, 1000, drawn);
    d.frames(16, 1200);
    const early = drawn.filter((t) => t <= 256);
    const late = drawn.filter((t) => t > 400 && t <= 1000);
    expect(early.length).toBeGreaterThanOrEqual(15); // every frame at first
    for (let i = 1; i < late.length; i++) expect(late[i]! - late[i - 1]!).toBeGreaterThanOrEqual(100);
    expect(late.length).toBeGreaterThanOrEqual(5);
  });

  it("hold nothing shortly after the user's input", () => {
    const { d, f } = spaced();
    const drawn: number[] = [];
    flood(d, f, 5000, drawn);
    d.frames(16, 800);
    const last = drawn[drawn.length - 1]!;
    d.advance(last + 10);
    f.input();
    const echoes: number[] = [];
    f.request((t) => echoes.push(t));
    d.frame(last + 16); // well within the gap after the last frame
    expect(echoes).toEqual([last + 16]);
    expect(drawn[drawn.length - 1]).toBe(last + 16); // the flood's frame came along
  });

  it("draw every terminal that asked, in the same frames", () => {
    const { d, f } = spaced();
    const one: number[] = [];
    const two: number[] = [];
    flood(d, f, 1000, one);
    flood(d, f, 1000, two);
    d.frames(16, 1200);
    expect(two).toEqual(one);
    expect(one.filter((t) => t > 400).length).toBeGreaterThanOrEqual(5);
  });

  it("cancel a frame that is being held", () => {
    const { d, f } = spaced();
    const drawn: number[] = [];
    flood(d, f, 600, drawn);
    d.frames(16, 400);
    let ran = false;
    d.advance(401);
    const id = f.request(() => (ran = true));
    d.frame(416); // held: the last frame was less than 100 ms ago
    f.cancel(id);
    d.frames(432, 700);
    expect(ran).toBe(false);
  });

  it("keep a background terminal's frames spaced and held back after input, while the typed one echoes at once", () => {
    const { d, f } = spaced();
    let background = true;
    const behind = f.owned(() => background);
    const typed = f.owned(() => false);
    const drawn: number[] = [];
    flood(d, behind, 5000, drawn);
    d.frames(16, 800);
    const before = drawn.length;
    // Typing: a key every 120 ms, each echoed in the next frame.
    const echoes: number[] = [];
    for (let t = 816; t < 2000; t += 16) {
      d.advance(t);
      if ((t - 816) % 128 === 0) {
        f.input();
        const asked = t;
        typed.request((at) => echoes.push(at - asked));
      }
      d.frame(t + 8);
    }
    expect(echoes.every((e) => e === 8)).toBe(true);
    const during = drawn.slice(before);
    for (let i = 1; i < during.length; i++) expect(during[i]! - during[i - 1]!).toBeGreaterThanOrEqual(100);
    // None within the hold after a key.
    for (const t of during) expect((t - 8 - 816) % 128).toBeGreaterThanOrEqual(60);
    expect(during.length).toBeGreaterThanOrEqual(5);
    // Brought to the front, its frames follow the user's input again.
    background = false;
    d.advance(2010);
    f.input();
    const front: number[] = [];
    typed.request((t) => front.push(t));
    behind.request((t) => front.push(t));
    d.frame(2016);
    expect(front).toEqual([2016, 2016]);
  });
});
