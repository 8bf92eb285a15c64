// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { alert, askText, confirm, isOpen, present } from "../sheets";
import "./index";
import { stepZoomScale } from "./keys";
import { flush, makeApp, makeTile, setupPage, teardownPage, type PeerStubs } from "../../../tests/renderer/support/testpage";
import type { App } from "./app";

let calls: ReturnType<typeof setupPage>;
beforeEach(() => {
  calls = setupPage();
});
afterEach(() => teardownPage());

interface Press {
  key: string;
  code?: string;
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
    code: p.code ?? "",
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

function wall(saved: Record<string, unknown> = {}, aFields: Record<string, unknown> = {}) {
  const a = makeTile("a", aFields);
  const b = makeTile("b", { status: "waiting", wall: "B" });
  const c = makeTile("c");
  const { app, peers } = makeApp(saved, [a, b, c]);
  app.keys.bind();
  const input = a.el!.querySelector("textarea")!;
  return { app, peers, a, b, c, input };
}

// The chord on this page (a Linux user agent) is Ctrl+Shift. Key values are what a US layout
// gives with Shift held; the keys whose character Shift changes count by their place.
const chord = (key: string, code: string, more: Partial<Press> = {}): Press => ({ key, code, ctrl: true, shift: true, ...more });

describe("application chords", () => {
  type Expect = (w: ReturnType<typeof wall>) => [ReturnType<typeof vi.fn> | "settings" | "guide", unknown[]];
  const table: [string, Press, Expect][] = [
    ["chord+N: picker for a Claude tile", chord("N", "KeyN"), ({ peers }) => [peers.openPicker, [false]]],
    ["chord+Alt+N: picker for a shell", chord("N", "KeyN", { alt: true }), ({ peers }) => [peers.openPicker, [true]]],
    ["chord+]: next tab", chord("}", "BracketRight"), ({ peers }) => [peers.cycleWall, [1]]],
    ["chord+[: previous tab", chord("{", "BracketLeft"), ({ peers }) => [peers.cycleWall, [-1]]],
    ["chord+R: rename the focused tile", chord("R", "KeyR"), ({ peers, a }) => [peers.renameTile, [a]]],
    ["chord+W: close the focused tile", chord("W", "KeyW"), ({ peers, a }) => [peers.close, [a]]],
    ["chord+T: new tab", chord("T", "KeyT"), ({ peers }) => [peers.newWall, []]],
    ["chord+Enter: zoom the focused tile", chord("Enter", "Enter"), ({ peers, a }) => [peers.toggleZoom, [a]]],
    ["chord+S: escape to the focused tile", chord("S", "KeyS"), ({ a }) => [a.send as ReturnType<typeof vi.fn>, ["\x1b"]]],
    ["chord+,: settings", chord("<", "Comma"), () => ["settings", []]],
    ["chord+Y: history", chord("Y", "KeyY"), ({ peers }) => [peers.openHistory, []]],
    ["chord+2: focus the second visible tile", chord("@", "Digit2"), ({ peers, c }) => [peers.focus, [c]]],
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

  it("leaves Ctrl alone with any key, and chords the map does not know, to the terminal", () => {
    const w = wall();
    w.app.focused = w.a;
    const cases: Press[] = [
      ...["w", "n", "t", "s", "j", "y", "c", "v", "r", "a", "d", "z", "u", "k"].map((k) => ({ key: k, code: `Key${k.toUpperCase()}`, ctrl: true })),
      { key: "Enter", code: "Enter", ctrl: true },
      { key: "1", code: "Digit1", ctrl: true },
      { key: "=", code: "Equal", ctrl: true },
      { key: "-", code: "Minus", ctrl: true },
      { key: ",", code: "Comma", ctrl: true },
      { key: "]", code: "BracketRight", ctrl: true },
      chord(")", "Digit0"),
      chord("A", "KeyA"),
      chord("W", "KeyW", { alt: true }),
      { key: "N", code: "KeyN", shift: true },
      { key: "n", code: "KeyN", meta: true },
    ];
    for (const p of cases) expect(press(w.input, p), JSON.stringify(p)).toEqual({ reached: true, prevented: false });
    for (const fn of Object.values(w.peers)) if (fn !== w.peers.visible) expect(fn).not.toHaveBeenCalled();
    expect(w.a.send).not.toHaveBeenCalled();
    expect(w.app.state.zoomScale).toBe(1);
    expect(isOpen()).toBe(false);
  });

  it("acts only with a focused tile where the key needs one, and jumps only to an existing tile", () => {
    const w = wall();
    press(w.input, chord("W", "KeyW"));
    press(w.input, chord("Enter", "Enter"));
    press(w.input, chord("S", "KeyS"));
    press(w.input, chord("R", "KeyR"));
    press(w.input, chord("#", "Digit3")); // two tiles on Main
    expect(w.peers.close).not.toHaveBeenCalled();
    expect(w.peers.toggleZoom).not.toHaveBeenCalled();
    expect(w.peers.renameTile).not.toHaveBeenCalled();
    expect(w.peers.focus).not.toHaveBeenCalled();
    expect(w.a.send).not.toHaveBeenCalled();
  });

  it("chord+J shows the tab of the first waiting tile, then zooms it; nothing when none waits", () => {
    const w = wall();
    press(w.input, chord("J", "KeyJ"));
    expect(w.peers.showWall).toHaveBeenCalledExactlyOnceWith("B");
    expect(w.peers.toggleZoom).toHaveBeenCalledExactlyOnceWith(w.b);
    expect(w.peers.showWall.mock.invocationCallOrder[0]).toBeLessThan(w.peers.toggleZoom.mock.invocationCallOrder[0]!);
    w.b.status = "busy";
    press(w.input, chord("J", "KeyJ"));
    expect(w.peers.showWall).toHaveBeenCalledTimes(1);
  });

  it("with a sheet open, chord+W closes the sheet and no tile; other chords act behind it", () => {
    const w = wall();
    w.app.focused = w.a;
    present("Some sheet", "<p>x</p>");
    expect(press(w.input, chord("W", "KeyW")).prevented).toBe(true);
    expect(isOpen()).toBe(false);
    expect(w.peers.close).not.toHaveBeenCalled();
    present("Some sheet", "<p>x</p>");
    press(w.input, chord("T", "KeyT"));
    expect(w.peers.newWall).toHaveBeenCalledOnce();
  });
});

describe("copy and paste", () => {
  function withClipboard(text: string) {
    const clip = { text, writeText: vi.fn(async (t: string) => void (clip.text = t)), readText: vi.fn(async () => clip.text) };
    Object.defineProperty(navigator, "clipboard", { value: clip, configurable: true });
    const term = { getSelection: vi.fn(() => "selected text"), paste: vi.fn() };
    const w = wall({}, { term });
    w.app.focused = w.a;
    return { ...w, clip, term };
  }
  afterEach(() => {
    Reflect.deleteProperty(navigator, "clipboard");
  });

  it("chord+C copies the focused terminal's selection; an empty selection leaves the clipboard alone", async () => {
    const { input, clip, term } = withClipboard("before");
    expect(press(input, chord("C", "KeyC"))).toEqual({ reached: false, prevented: true });
    await flush();
    expect(clip.text).toBe("selected text");
    term.getSelection.mockReturnValue("");
    press(input, chord("C", "KeyC"));
    await flush();
    expect(clip.writeText).toHaveBeenCalledOnce();
  });

  it("chord+V pastes the clipboard through the terminal's own paste, not behind a sheet", async () => {
    const { input, term } = withClipboard("echo one\necho two");
    expect(press(input, chord("V", "KeyV"))).toEqual({ reached: false, prevented: true });
    await flush();
    expect(term.paste).toHaveBeenCalledExactlyOnceWith("echo one\necho two");
    present("Some sheet", "<p>x</p>");
    press(input, chord("V", "KeyV"));
    await flush();
    expect(term.paste).toHaveBeenCalledOnce();
  });

  it("a refused clipboard is logged and nothing is pasted", async () => {
    const { input, clip, term } = withClipboard("");
    clip.readText.mockRejectedValue(new Error("NotAllowedError"));
    press(input, chord("V", "KeyV"));
    await flush();
    expect(term.paste).not.toHaveBeenCalled();
    expect(calls).toContainEqual({ cmd: "log_line", args: { line: "paste: Error: NotAllowedError" } });
  });
});

describe("zoom scale", () => {
  it("steps by 0.1 within 0.5 and 1.6 and saves each step", () => {
    vi.useFakeTimers();
    try {
      const w = wall();
      const ups = [];
      for (let i = 0; i < 8; i++) {
        press(w.input, i % 2 ? chord("+", "Equal") : chord("+", "NumpadAdd"));
        ups.push(w.app.state.zoomScale);
      }
      expect(ups).toEqual([1.1, 1.2, 1.3, 1.4, 1.5, 1.6, 1.6, 1.6]);
      for (let i = 0; i < 12; i++) press(w.input, chord("_", "Minus"));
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
  it("Escape closes the sheet first without reaching the terminal, then ends the zoom and reaches it", () => {
    const w = wall();
    w.app.zoomed = w.a;
    present("Some sheet", "<p>x</p>");
    expect(press(w.input, { key: "Escape" })).toEqual({ reached: false, prevented: true });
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

describe("the fixed controls", () => {
  function bound(saved: Record<string, unknown> = {}): { app: App; peers: PeerStubs; a: ReturnType<typeof makeTile> } {
    const a = makeTile("a", { pinnedTitle: true });
    const { app, peers } = makeApp(saved, [a]);
    app.keys.bind();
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
      expect(document.querySelector<HTMLElement>("#btnNew")!.title).toBe("New tile (Ctrl+Shift+N)");
      expect(document.querySelector<HTMLElement>("#btnSettings")!.title).toBe("Settings (Ctrl+Shift+,)");
      document.querySelector<HTMLElement>("#btnNew")!.click();
      expect(peers.openPicker).toHaveBeenCalledExactlyOnceWith(false);
      document.querySelector<HTMLElement>("#btnSettings")!.click();
      expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Settings");
    } finally {
      vi.useRealTimers();
    }
  });

  describe("a closed sheet gives the keyboard back to the focused tile's terminal", () => {
    const box = () => document.getElementById("sheetBox")!;
    const click = (sel: string) => box().querySelector<HTMLElement>(sel)!.click();
    const ways: [string, () => void, () => void][] = [
      ["a bare sheet by Escape", () => present("Guide", "<p>x</p>"), () => void press(document.body, { key: "Escape" })],
      ["a bare sheet by its close button", () => present("Guide", "<p>x</p>"), () => click(".x")],
      ["a bare sheet by a click outside", () => present("Guide", "<p>x</p>"), () => document.getElementById("veil")!.click()],
      ["a question by Cancel", () => void confirm("Close?", "t", "Close tile"), () => click(".cancel")],
      ["a question by its ok button", () => void confirm("Close?", "t", "Close tile"), () => click(".ok")],
      ["a question by Escape", () => void confirm("Close?", "t"), () => void press(box().querySelector(".ok")!, { key: "Escape" })],
      ["a name by OK", () => void askText("New tab", "Name", "x"), () => click(".ok")],
      ["a name by chord+W", () => void askText("New tab", "Name"), () => void press(box().querySelector("input")!, chord("W", "KeyW"))],
      ["a message by its button", () => alert("Done", "t"), () => click("button[data-i]")],
    ];
    it.each(ways)("%s", (_n, open, close) => {
      const { app, a } = bound();
      app.focused = a;
      open();
      (document.activeElement as HTMLElement | null)?.blur();
      close();
      expect(isOpen()).toBe(false);
      expect(document.activeElement).toBe(a.el!.querySelector("textarea"));
    });
  });

  it("a sheet opened over another, or a close callback that opens one, keeps the keyboard where it is", () => {
    const { app, a } = bound();
    app.focused = a;
    void askText("New tab", "Name");
    present("Guide", "<p>x</p>");
    expect(a.focus).not.toHaveBeenCalled();
    present("Menu", "<p>x</p>", () => void askText("Rename", "Name"));
    document.getElementById("veil")!.click();
    expect(isOpen()).toBe(true);
    expect(a.focus).not.toHaveBeenCalled();
    expect(document.activeElement?.id).toBe("askText");
  });

  it("a click in a tile focuses it unless the user gave it the focus already", () => {
    const { app, peers, a } = bound();
    a.el!.querySelector<HTMLElement>(".tile-body")!.click();
    expect(peers.focus).toHaveBeenCalledExactlyOnceWith(a);
    a.el!.querySelector<HTMLElement>(".tile-title")!.click();
    expect(peers.focus).toHaveBeenCalledOnce();
    expect(app.focused).toBe(a);
    document.querySelector<HTMLElement>("#wall")!.click();
    expect(peers.focus).toHaveBeenCalledOnce();
    // the focus that a tab switch gave it is not the user's: the click is
    app.focusSeen = false;
    a.el!.querySelector<HTMLElement>(".tile-body")!.click();
    expect(peers.focus).toHaveBeenCalledTimes(2);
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
