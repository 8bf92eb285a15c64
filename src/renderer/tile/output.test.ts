// @vitest-environment jsdom
// Output is taken in once per frame: a flood of chunks costs one reading, one header redraw
// and one report to the wall per frame at most, and none when nothing changed.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeTile, recordingHost, standIn } from "../../../tests/renderer/support/agent_fixture";
import { FRAME_MS } from "./status";

beforeEach(() => {
  vi.useFakeTimers();
  standIn();
});
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

function watched(o: { isShell?: boolean; resume?: string } = {}) {
  const host = recordingHost();
  const t = makeTile(o, host);
  t.status = "idle";
  const absorb = vi.spyOn(t, "absorb");
  const header = vi.spyOn(t, "renderHeader");
  const changes = () => host.rec.events.filter((e) => e.startsWith("change")).length;
  return { t, host, absorb, header, changes };
}

it("many chunks in one frame: one reading, one redraw, one report", async () => {
  const { t, absorb, header, changes } = watched();
  try {
    for (let i = 0; i < 200; i++) t.data(`\x1b[2m(esc to interrupt)\x1b[22m ${i}\r\n`);
    expect(absorb).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    expect(absorb).toHaveBeenCalledTimes(1);
    expect(absorb.mock.calls[0]![0]).toContain(" 199\r\n");
    expect([t.status, header.mock.calls.length, changes()]).toEqual(["busy", 1, 1]);
  } finally {
    t.kill();
  }
});

it("output over many frames that changes nothing redraws and reports nothing", async () => {
  const { t, absorb, header, changes } = watched();
  try {
    t.status = "busy";
    for (let frame = 0; frame < 10; frame++) {
      for (let i = 0; i < 20; i++) t.data("\x1b[2m(esc to interrupt)\x1b[22m\r");
      await vi.advanceTimersByTimeAsync(FRAME_MS);
    }
    expect(absorb).toHaveBeenCalledTimes(10);
    expect([header.mock.calls.length, changes()]).toEqual([0, 0]);
  } finally {
    t.kill();
  }
});

it("a boot mark split over two chunks of a frame lifts the cover", async () => {
  const { t } = watched();
  try {
    t.data("\x1b[1mClau");
    t.data("de\x1b[19GCode");
    expect(t.booted).toBe(false);
    await vi.advanceTimersByTimeAsync(FRAME_MS);
    expect(t.booted).toBe(true);
  } finally {
    t.kill();
  }
});

it("the end of a session reads the output of its last frame first", () => {
  const { t, host } = watched({ resume: "gone-id" });
  try {
    // as its start passed it to the agent
    t.session.resumed = "gone-id";
    t.data("No conversation found with session ID: gone-id\r\n");
    t.exited(1);
    expect(host.rec.events).toContain(`resumeFailed ${t.id.slice(0, 8)}`);
  } finally {
    t.kill();
  }
});

it("a shell tile's output costs no reading at all", async () => {
  const { t, absorb } = watched({ isShell: true });
  try {
    for (let i = 0; i < 50; i++) t.data("esc to interrupt Do you want to\r\n");
    await vi.advanceTimersByTimeAsync(1000);
    expect([absorb.mock.calls.length, t.reading.unread, t.status]).toEqual([0, "", "idle"]);
  } finally {
    t.kill();
  }
});

describe("a status that a hook set", () => {
  it("is not undone by a stale busy chunk; only the current screen may change it", async () => {
    const { t } = watched();
    try {
      t.handleHook("UserPromptSubmit", { prompt: "say hello" });
      t.handleHook("Stop", {});
      expect(t.statusLabel()).toBe("done");
      // the agent's last spinner frame, then the same line drawn over with its prompt hint
      t.data("\x1b[2m(esc to interrupt)\x1b[22m");
      await vi.advanceTimersByTimeAsync(FRAME_MS);
      t.data("\r\x1b[2K? for shortcuts");
      await vi.advanceTimersByTimeAsync(FRAME_MS);
      expect(t.statusLabel()).toBe("done");
      await vi.advanceTimersByTimeAsync(400);
      expect(t.statusLabel()).toBe("done");
      // a screen that goes on showing the spinner once quiet does say otherwise
      t.data("\r\n\x1b[2m(esc to interrupt)\x1b[22m");
      await vi.advanceTimersByTimeAsync(FRAME_MS + 400);
      expect([t.status, t.finished]).toEqual(["busy", false]);
    } finally {
      t.kill();
    }
  });

  // Its hook command posts in the background: on a loaded machine the Stop can come after
  // the agent has drawn its finished screen and the screen has been read.
  it("a Stop that comes after the screen read the finished turn as idle still marks it done", async () => {
    const { t } = watched();
    try {
      t.handleHook("UserPromptSubmit", { prompt: "say hello" });
      t.data("\x1b[2m(esc to interrupt)\x1b[22m");
      await vi.advanceTimersByTimeAsync(FRAME_MS);
      t.data("\r\x1b[2K\u273b Baked for 2s\r\n? for shortcuts");
      await vi.advanceTimersByTimeAsync(FRAME_MS + 400);
      expect(t.statusLabel()).toBe("idle");
      t.handleHook("Stop", {});
      expect(t.statusLabel()).toBe("done");
    } finally {
      t.kill();
    }
  });
});
