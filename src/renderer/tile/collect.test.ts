import { describe, expect, it } from "vitest";
import { drawnRowsCollector, PROMPT_SPACING_MS, REST_PROMPT_MS, REST_PROMPT_ROWS, ROWS_PER_PROMPT } from "./collect";

function fakeClock() {
  let now = 0;
  let timers: { at: number; fn: () => void }[] = [];
  return {
    clock: {
      now: () => now,
      later: (fn: () => void, ms: number) => {
        const t = { at: now + ms, fn };
        timers.push(t);
        return () => (timers = timers.filter((x) => x !== t));
      },
    },
    advance(ms: number) {
      now += ms;
      const due = timers.filter((t) => t.at <= now);
      timers = timers.filter((t) => t.at > now);
      for (const t of due) t.fn();
    },
    pending: () => timers.length,
  };
}

describe("drawnRowsCollector", () => {
  it("prompts after many drawn rows, at most once a second, once more at rest, and then never", () => {
    const c = fakeClock();
    let prompts = 0;
    const note = drawnRowsCollector(() => prompts++, c.clock);
    note(ROWS_PER_PROMPT - 1);
    expect(prompts).toBe(0);
    note(1);
    expect(prompts).toBe(1);
    // more rows within the spacing wait for it
    c.advance(PROMPT_SPACING_MS / 2);
    note(ROWS_PER_PROMPT);
    expect(prompts).toBe(1);
    c.advance(PROMPT_SPACING_MS / 2);
    note(1);
    expect(prompts).toBe(2);
    // drawing stops: one prompt for what the last rows left, then nothing is pending
    note(REST_PROMPT_ROWS);
    c.advance(REST_PROMPT_MS);
    expect(prompts).toBe(3);
    expect(c.pending()).toBe(0);
    c.advance(60_000);
    expect(prompts).toBe(3);
  });

  it("a few rows now and then, as typing draws them, prompt nothing", () => {
    const c = fakeClock();
    let prompts = 0;
    const note = drawnRowsCollector(() => prompts++, c.clock);
    for (let i = 0; i < 50; i++) {
      note(2);
      c.advance(REST_PROMPT_MS - 1);
    }
    c.advance(REST_PROMPT_MS);
    expect(prompts).toBe(0);
    note(REST_PROMPT_ROWS);
    c.advance(REST_PROMPT_MS);
    expect(prompts).toBe(1);
  });
});
