// @vitest-environment jsdom
// Tiles on the page's feed: the tile typed into shows its output at once, another tile's
// waits shortly after the user's input, and all of it is shown and acknowledged.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { makeTile, standIn, type Call } from "../../../tests/renderer/support/agent_fixture";
import { FEED } from "./feed";

let calls: Call[];
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "performance", "Date"] });
  calls = standIn();
});
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

const line = (t: ReturnType<typeof makeTile>, y: number) =>
  t.term.buffer.active.getLine(y)?.translateToString(true) ?? "";
const acked = (id: string) =>
  calls.filter((c) => c.cmd === "pty_ack" && c.args.id === id).reduce((n, c) => n + Number(c.args.bytes), 0);

it("the typed tile's output shows at once; another tile's waits out the input, then shows whole", async () => {
  const typed = makeTile({ isShell: true });
  const other = makeTile({ isShell: true });
  try {
    document.body.append(typed.el, other.el);
    typed.term.focus();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "x" }));
    typed.data("echo");
    other.data("flood ");
    other.data("more");
    await vi.advanceTimersByTimeAsync(5);
    expect(line(typed, 0)).toBe("echo");
    expect(line(other, 0)).toBe("");
    await vi.advanceTimersByTimeAsync(FEED.hold + 20);
    expect(line(other, 0)).toBe("flood more");
    expect([acked(typed.id), acked(other.id)]).toEqual([4, 10]);
    // Focus on the other tile brings it to the front.
    other.term.focus();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "y" }));
    other.data("!");
    await vi.advanceTimersByTimeAsync(5);
    expect(line(other, 0)).toBe("flood more!");
  } finally {
    typed.kill();
    other.kill();
  }
});
