// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App, mergeState } from "./index";
import { UNSAVED_TEXT } from "./saving";

let sets: unknown[];
let answer: () => Promise<unknown>;

beforeEach(() => {
  sets = [];
  answer = () => Promise.resolve(null);
  document.body.innerHTML = `<header id="bar"><div class="bar-right"><button id="btnNew"></button></div></header>`;
  window.__zelkwall = {
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      if (cmd === "state_set") sets.push(structuredClone(args.state));
      return answer();
    },
  };
});
afterEach(() => {
  vi.useRealTimers();
});

function app(): App {
  const a = new App();
  a.state = mergeState({});
  return a;
}

describe("flushing the save", () => {
  it("sends a pending change at once, once, and settles when the host has it", async () => {
    vi.useFakeTimers();
    const a = app();
    a.state.zoomScale = 1.3;
    a.save();
    let release!: () => void;
    answer = () => new Promise((r) => (release = () => r(null)));
    let settled = false;
    const done = a.saver.flush().then(() => (settled = true));
    expect(sets).toHaveLength(1);
    expect((sets[0] as { zoomScale: number }).zoomScale).toBe(1.3);
    await Promise.resolve();
    expect(settled).toBe(false);
    release();
    await done;
    vi.advanceTimersByTime(1000);
    expect(sets).toHaveLength(1);
    expect(a.saver.pending).toBe(false);
  });

  it("with nothing pending sends nothing, and waits for a save already on its way", async () => {
    vi.useFakeTimers();
    const a = app();
    await a.saver.flush();
    expect(sets).toHaveLength(0);
    let release!: () => void;
    answer = () => new Promise((r) => (release = () => r(null)));
    a.save();
    vi.advanceTimersByTime(150);
    expect(sets).toHaveLength(1);
    let settled = false;
    const done = a.saver.flush().then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    release();
    await done;
    expect(sets).toHaveLength(1);
  });

  it("settles when the host refuses the record, and logs the refusal", async () => {
    const a = app();
    const lines: string[] = [];
    answer = () => Promise.reject("no");
    const invoke = window.__zelkwall!.invoke;
    window.__zelkwall = {
      invoke: (cmd: string, args: Record<string, unknown>) => {
        if (cmd === "log_line") lines.push(String(args.line));
        return invoke(cmd, args);
      },
    };
    a.save();
    await a.saver.flush();
    expect(sets).toHaveLength(1);
    expect(lines).toEqual(["state: not sent: no"]);
  });
});

describe("the save notice", () => {
  it("shows one notice in the bar while saves fail, naming why in its title, and takes it away after", () => {
    const a = app();
    a.saver.showStatus({ ok: false, error: "cannot create /d/state.json.tmp: Read-only file system" });
    a.saver.showStatus({ ok: false, error: "cannot create /d/state.json.tmp: No space left on device" });
    const notices = document.querySelectorAll(".bar-right .save-notice");
    expect(notices).toHaveLength(1);
    const n = notices[0] as HTMLElement;
    expect(n.textContent).toBe(UNSAVED_TEXT);
    expect(n.getAttribute("role")).toBe("alert");
    expect(n.title).toContain("No space left on device");
    expect(document.querySelector(".bar-right")!.firstElementChild).toBe(n);
    a.saver.showStatus({ ok: true });
    expect(document.querySelector(".save-notice")).toBeNull();
  });
});
