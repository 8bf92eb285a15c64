// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isOpen, present } from "../sheets";
import "./index";
import { stepZoomScale } from "./keys";
import { makeApp, makeTile, setupPage, teardownPage, type PeerStubs } from "./testpage";
import type { App } from "./app";

let calls: ReturnType<typeof setupPage>;
beforeEach(() => {
  calls = setupPage();
});
afterEach(() => teardownPage());

interface Press {
  key: string;
  ctrl?: boolean;
  shift?: boolean;
  alt?: boolean;
  meta?: boolean;
}

/** Dispatches a key-down at `target` and tells whether the target saw it and its default was prevented. */
function press(target: Element, p: Press): { reached: boolean; prevented: boolean } {
  let reached = false;
  const seen = () => (reached = true);
  target.addEventListener("keydown", seen);
  const e = new KeyboardEvent("keydown", {
    key: p.key,
    ctrlKey: p.ctrl ?? false,
    shiftKey: p.shift ?? false,
    altKey: p.alt ?? false,
    metaKey: p.meta ?? false,
    bubbles: true,
    cancelable: true,
  });
  target.dispatchEvent(e);
  target.removeEventListener("keydown", seen);
  return { reached, prevented: e.defaultPrevented };
}

function wall(saved: Record<string, unknown> = {}) {
  const a = makeTile("a");
  const b = makeTile("b", { status: "waiting", wall: "B" });
  const c = makeTile("c");
  const { app, peers } = makeApp(saved, [a, b, c]);
  app.bindUi();
  const input = a.el!.querySelector("textarea")!;
  return { app, peers, a, b, c, input };
}

describe("application chords", () => {
  type Expect = (w: ReturnType<typeof wall>) => [ReturnType<typeof vi.fn> | "settings" | "guide", unknown[]];
  const table: [string, Press, Expect][] = [
    ["chord+N: picker for a Claude tile", { key: "n", ctrl: true }, ({ peers }) => [peers.openPicker, [false]]],
    ["chord+Shift+N: picker for a shell", { key: "N", ctrl: true, shift: true }, ({ peers }) => [peers.openPicker, [true]]],
    ["chord+Shift+]: next tab", { key: "]", ctrl: true, shift: true }, ({ peers }) => [peers.cycleWall, [1]]],
    ["chord+Shift+} (US layout): next tab", { key: "}", ctrl: true, shift: true }, ({ peers }) => [peers.cycleWall, [1]]],
    ["chord+Shift+[: previous tab", { key: "[", ctrl: true, shift: true }, ({ peers }) => [peers.cycleWall, [-1]]],
    ["chord+Shift+{: previous tab", { key: "{", ctrl: true, shift: true }, ({ peers }) => [peers.cycleWall, [-1]]],
    ["chord+Shift+R: rename the focused tile", { key: "R", ctrl: true, shift: true }, ({ peers, a }) => [peers.renameTile, [a]]],
    ["chord+W: close the focused tile", { key: "w", ctrl: true }, ({ peers, a }) => [peers.close, [a]]],
    ["chord+T: new tab", { key: "t", ctrl: true }, ({ peers }) => [peers.newWall, []]],
    ["chord+Enter: zoom the focused tile", { key: "Enter", ctrl: true }, ({ peers, a }) => [peers.toggleZoom, [a]]],
    ["chord+S: escape to the focused tile", { key: "s", ctrl: true }, ({ a }) => [a.send as ReturnType<typeof vi.fn>, ["\x1b"]]],
    ["chord+,: settings", { key: ",", ctrl: true }, () => ["settings", []]],
    ["chord+Y: history", { key: "y", ctrl: true }, ({ peers }) => [peers.openHistory, []]],
    ["chord+2: focus the second visible tile", { key: "2", ctrl: true }, ({ peers, c }) => [peers.focus, [c]]],
  ];
  it.each(table)("%s", (_name, p, expected) => {
    const w = wall();
    w.app.focused = w.a;
    const [fn, args] = expected(w);
    const r = press(w.input, p);
    expect(r).toEqual({ reached: false, prevented: true });
    if (fn === "settings") expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Settings");
    else expect(fn).toHaveBeenCalledExactlyOnceWith(...args);
  });

  it("leaves keys that are no chords to the terminal", () => {
    const w = wall();
    w.app.focused = w.a;
    const cases: Press[] = [
      { key: "n", ctrl: true, alt: true },
      { key: "=", ctrl: true, shift: true },
      { key: "+", ctrl: true, shift: true },
      { key: "n" },
      { key: "n", meta: true },
      { key: "w", ctrl: true, shift: true },
      { key: "0", ctrl: true },
      { key: "c", ctrl: true },
    ];
    for (const p of cases) expect(press(w.input, p), JSON.stringify(p)).toEqual({ reached: true, prevented: false });
    for (const fn of Object.values(w.peers)) if (fn !== w.peers.visible) expect(fn).not.toHaveBeenCalled();
    expect(w.app.state.zoomScale).toBe(1);
    expect(isOpen()).toBe(false);
  });

  it("acts only with a focused tile where the key needs one, and jumps only to an existing tile", () => {
    const w = wall();
    for (const key of ["w", "Enter", "s"]) press(w.input, { key, ctrl: true });
    press(w.input, { key: "R", ctrl: true, shift: true });
    press(w.input, { key: "3", ctrl: true }); // two tiles on Main
    expect(w.peers.close).not.toHaveBeenCalled();
    expect(w.peers.toggleZoom).not.toHaveBeenCalled();
    expect(w.peers.renameTile).not.toHaveBeenCalled();
    expect(w.peers.focus).not.toHaveBeenCalled();
    expect(w.a.send).not.toHaveBeenCalled();
  });

  it("chord+J shows the tab of the first waiting tile, then zooms it; nothing when none waits", () => {
    const w = wall();
    press(w.input, { key: "j", ctrl: true });
    expect(w.peers.showWall).toHaveBeenCalledExactlyOnceWith("B");
    expect(w.peers.toggleZoom).toHaveBeenCalledExactlyOnceWith(w.b);
    expect(w.peers.showWall.mock.invocationCallOrder[0]).toBeLessThan(w.peers.toggleZoom.mock.invocationCallOrder[0]!);
    w.b.status = "busy";
    press(w.input, { key: "j", ctrl: true });
    expect(w.peers.showWall).toHaveBeenCalledTimes(1);
  });

  it("with a sheet open, chord+W closes the sheet and no tile; other chords act behind it", () => {
    const w = wall();
    w.app.focused = w.a;
    present("Some sheet", "<p>x</p>");
    expect(press(w.input, { key: "w", ctrl: true }).prevented).toBe(true);
    expect(isOpen()).toBe(false);
    expect(w.peers.close).not.toHaveBeenCalled();
    present("Some sheet", "<p>x</p>");
    press(w.input, { key: "t", ctrl: true });
    expect(w.peers.newWall).toHaveBeenCalledOnce();
  });
});

describe("zoom scale", () => {
  it("steps by 0.1 within 0.5 and 1.6 and saves each step", () => {
    vi.useFakeTimers();
    try {
      const w = wall();
      const ups = [];
      for (let i = 0; i < 8; i++) {
        press(w.input, { key: i % 2 ? "+" : "=", ctrl: true });
        ups.push(w.app.state.zoomScale);
      }
      expect(ups).toEqual([1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.6, 1.6]);
      for (let i = 0; i < 12; i++) press(w.input, { key: "-", ctrl: true });
      expect(w.app.state.zoomScale).toBe(0.5);
      expect(w.peers.relayout).toHaveBeenCalledTimes(20);
      vi.advanceTimersByTime(200);
      const sets = calls.filter((c) => c.cmd === "state_set");
      expect(sets).toHaveLength(1);
      expect((sets[0]!.args.state as { zoomScale: number }).zoomScale).toBe(0.5);
    } finally {
      vi.useRealTimers();
    }
  });

  it.each([
    [1, 1, 1.1],
    [1.55, 1, 1.6],
    [0.55, -1, 0.5],
    [3, -1, 1.6],
    ["x", 1, 1.1],
  ] as const)("from %s by %s gives %s", (from, d, to) => {
    expect(stepZoomScale(from, d)).toBe(to);
  });
});

describe("Escape and F1", () => {
  it("Escape closes the sheet first, then ends the zoom, and still reaches the terminal", () => {
    const w = wall();
    w.app.zoomed = w.a;
    present("Some sheet", "<p>x</p>");
    expect(press(w.input, { key: "Escape" })).toEqual({ reached: true, prevented: true });
    expect(isOpen()).toBe(false);
    expect(w.peers.toggleZoom).not.toHaveBeenCalled();
    expect(press(w.input, { key: "Escape" })).toEqual({ reached: true, prevented: true });
    expect(w.peers.toggleZoom).toHaveBeenCalledExactlyOnceWith(null);
  });

  it("Escape in a text field keeps the zoom; Escape with nothing to close does nothing", () => {
    const w = wall();
    const field = document.createElement("input");
    document.body.appendChild(field);
    field.focus();
    w.app.zoomed = w.a;
    expect(press(field, { key: "Escape" })).toEqual({ reached: true, prevented: false });
    w.app.zoomed = null;
    w.input.focus();
    expect(press(w.input, { key: "Escape" })).toEqual({ reached: true, prevented: false });
    expect(w.peers.toggleZoom).not.toHaveBeenCalled();
  });

  it("F1 opens the guide with any modifiers, also over an open sheet", () => {
    const w = wall();
    for (const p of [{ key: "F1" }, { key: "F1", alt: true }, { key: "F1", ctrl: true, shift: true }] as Press[]) {
      present("Settings", "<p>x</p>");
      const r = press(w.input, p);
      expect(r.prevented).toBe(true);
      expect(r.reached).toBe(true); // the terminal's own filter decides what it does with it
      expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Zelkwall guide");
    }
  });
});

describe("bindUi", () => {
  function bound(saved: Record<string, unknown> = {}): { app: App; peers: PeerStubs; a: ReturnType<typeof makeTile> } {
    const a = makeTile("a", { pinnedTitle: true });
    const { app, peers } = makeApp(saved, [a]);
    app.bindUi();
    return { app, peers, a };
  }

  it("binds the header's buttons, the AI titles box and puts the counts line first", () => {
    vi.useFakeTimers();
    try {
      const { app, peers } = bound({ aiTitles: false });
      const right = document.querySelector(".bar-right")!;
      expect(right.firstElementChild?.id).toBe("counts");
      expect(right.firstElementChild?.className).toBe("counts");
      const ai = document.querySelector<HTMLInputElement>("#aiTitles")!;
      expect(ai.checked).toBe(false);
      ai.click();
      expect(app.state.aiTitles).toBe(true);
      vi.advanceTimersByTime(200);
      expect(calls.filter((c) => c.cmd === "state_set")).toHaveLength(1);
      document.querySelector<HTMLElement>("#btnNew")!.click();
      expect(peers.openPicker).toHaveBeenCalledExactlyOnceWith(false);
      document.querySelector<HTMLElement>("#btnSettings")!.click();
      expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Settings");
    } finally {
      vi.useRealTimers();
    }
  });

  it("a click in a tile focuses it unless it is focused already", () => {
    const { app, peers, a } = bound();
    a.el!.querySelector<HTMLElement>(".tile-body")!.click();
    expect(peers.focus).toHaveBeenCalledExactlyOnceWith(a);
    a.el!.querySelector<HTMLElement>(".tile-title")!.click();
    expect(peers.focus).toHaveBeenCalledOnce();
    expect(app.focused).toBe(a);
    document.querySelector<HTMLElement>("#wall")!.click();
    expect(peers.focus).toHaveBeenCalledOnce();
  });

  it("a right-click in a tile's header opens its menu; elsewhere the web view keeps its menu", () => {
    bound();
    const a = document.querySelector(".tile")!;
    const menu = (target: Element) => {
      const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    expect(menu(a.querySelector(".tile-body")!)).toBe(false);
    expect(isOpen()).toBe(false);
    expect(menu(a.querySelector(".tile-title")!)).toBe(true);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("title a");
  });
});
