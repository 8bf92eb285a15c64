import { describe, expect, test } from "vitest";
import { appKey, controlOf, isAppChord, keptFromTerminal, layoutKey, metaOf, type Chord, type KeyLike } from "./keys";

// "ctrl+shift+!/Digit1": modifiers, the key value and, after a slash, the physical key.
function key(spec: string): KeyLike {
  const [combo, code] = spec.includes("/") && spec.length > 1 ? (spec.split(/\/(?=[A-Z][a-z])/) as [string, string?]) : [spec];
  const parts = combo.split("+");
  const k = combo.endsWith("++") ? "+" : parts[parts.length - 1]!;
  const mods = new Set(parts.slice(0, combo.endsWith("++") ? -2 : -1));
  return {
    key: k,
    ...(code ? { code } : {}),
    ctrlKey: mods.has("ctrl"),
    metaKey: mods.has("meta"),
    altKey: mods.has("alt"),
    shiftKey: mods.has("shift"),
  };
}

describe("the Linux chord, Ctrl+Shift", () => {
  // Key values as a US layout gives them with Shift held; the physical key decides.
  test.each<[string, { key: string; shift: boolean } | null]>([
    ["ctrl+shift+N/KeyN", { key: "n", shift: false }],
    ["ctrl+shift+alt+N/KeyN", { key: "n", shift: true }],
    ["ctrl+shift+}/BracketRight", { key: "]", shift: true }],
    ["ctrl+shift+{/BracketLeft", { key: "[", shift: true }],
    ["ctrl+shift+R/KeyR", { key: "r", shift: true }],
    ["ctrl+shift+W/KeyW", { key: "w", shift: false }],
    ["ctrl+shift+T/KeyT", { key: "t", shift: false }],
    ["ctrl+shift+Enter/Enter", { key: "enter", shift: false }],
    ["ctrl+shift+J/KeyJ", { key: "j", shift: false }],
    ["ctrl+shift+S/KeyS", { key: "s", shift: false }],
    ["ctrl+shift+</Comma", { key: ",", shift: false }],
    ["ctrl+shift+Y/KeyY", { key: "y", shift: false }],
    ["ctrl+shift++/Equal", { key: "=", shift: false }],
    ["ctrl+shift++/NumpadAdd", { key: "=", shift: false }],
    ["ctrl+shift+_/Minus", { key: "-", shift: false }],
    ["ctrl+shift+C/KeyC", { key: "c", shift: false }],
    ["ctrl+shift+V/KeyV", { key: "v", shift: false }],
    ["ctrl+shift+!/Digit1", { key: "1", shift: false }],
    ["ctrl+shift+@/Digit2", { key: "2", shift: false }],
    ["ctrl+shift+(/Digit9", { key: "9", shift: false }],
    // another layout's characters on the same keys (French: digits are shifted there)
    ["ctrl+shift+1/Digit1", { key: "1", shift: false }],
    ["ctrl+shift+*/BracketRight", { key: "]", shift: true }],
    // no chords: the terminal gets them
    ["ctrl+shift+)/Digit0", null],
    ["ctrl+shift+A/KeyA", null],
    ["ctrl+shift+alt+W/KeyW", null],
    ["ctrl+shift+meta+W/KeyW", null],
    ["ctrl+w/KeyW", null],
    ["ctrl+n/KeyN", null],
    ["ctrl+t/KeyT", null],
    ["ctrl+s/KeyS", null],
    ["ctrl+j/KeyJ", null],
    ["ctrl+y/KeyY", null],
    ["ctrl+c/KeyC", null],
    ["ctrl+v/KeyV", null],
    ["ctrl+1/Digit1", null],
    ["ctrl+=/Equal", null],
    ["ctrl+,/Comma", null],
    ["ctrl+Enter/Enter", null],
    ["shift+N/KeyN", null],
    ["meta+w/KeyW", null],
  ])("%s", (spec, want) => {
    expect(appKey(key(spec), "ctrlShift")).toEqual(want);
    expect(isAppChord(key(spec), "ctrlShift")).toBe(want !== null);
  });

  test("F1 is the wall's with any modifiers", () => {
    for (const spec of ["F1", "alt+F1", "ctrl+F1", "ctrl+shift+F1"]) expect(isAppChord(key(spec), "ctrlShift"), spec).toBe(true);
  });
});

describe("Ctrl (Windows) and Cmd (macOS) chords", () => {
  // [key, with Ctrl as the chord key, with Cmd as the chord key]
  test.each<[string, boolean, boolean]>([
    ["F1", true, true],
    ["alt+F1", true, true],
    ["ctrl+F1", true, true],
    ["ctrl+w", true, false],
    ["meta+w", false, true],
    ["ctrl+W", true, false],
    ["ctrl+t", true, false],
    ["ctrl+Enter", true, false],
    ["ctrl+j", true, false],
    ["ctrl+s", true, false],
    ["ctrl+,", true, false],
    ["ctrl+=", true, false],
    ["ctrl++", true, false],
    ["ctrl+-", true, false],
    ["ctrl+y", true, false],
    ["ctrl+1", true, false],
    ["ctrl+9", true, false],
    ["ctrl+0", false, false],
    ["ctrl+n", true, false],
    ["ctrl+shift+N", true, false],
    ["ctrl+shift+R", true, false],
    ["ctrl+shift+}", true, false],
    ["ctrl+shift+{", true, false],
    ["ctrl+shift+]", true, false],
    ["ctrl+shift+[", true, false],
    ["ctrl+shift+=", false, false],
    ["meta+shift+}", false, true],
    ["ctrl+c", false, false],
    ["ctrl+d", false, false],
    ["ctrl+shift+C", false, false],
    ["ctrl+shift+W", false, false],
    ["ctrl+alt+n", false, false],
    ["meta+alt+w", false, false],
    ["w", false, false],
  ])("%s", (spec, withCtrl, withCmd) => {
    expect(isAppChord(key(spec), "ctrl")).toBe(withCtrl);
    expect(isAppChord(key(spec), "meta")).toBe(withCmd);
  });

  test("the shifted characters of ] [ and = name the same rows", () => {
    expect(appKey(key("ctrl+shift+}"), "ctrl")).toEqual({ key: "]", shift: true });
    expect(appKey(key("ctrl+shift+{"), "ctrl")).toEqual({ key: "[", shift: true });
    expect(appKey(key("ctrl++"), "ctrl")).toEqual({ key: "=", shift: false });
  });
});

describe("the key by layout: its character on Latin layouts, its place on others", () => {
  test.each<[string, string, string, { key: string; shift: boolean } | null, boolean]>([
    // [layout, key as the layout gives it, its name, the Linux chord, Ctrl without Shift a chord (Windows)]
    ["US", "ctrl+shift+N/KeyN", "n", { key: "n", shift: false }, true],
    ["Russian", "ctrl+shift+\u0422/KeyN", "n", { key: "n", shift: false }, true],
    ["Russian", "ctrl+shift+\u0415/KeyT", "t", { key: "t", shift: false }, true],
    ["Russian", "ctrl+shift+\u041d/KeyY", "y", { key: "y", shift: false }, true],
    ["Russian", "ctrl+shift+\u0426/KeyW", "w", { key: "w", shift: false }, true],
    ["Russian", "ctrl+shift+alt+\u0422/KeyN", "n", { key: "n", shift: true }, false],
    ["Russian", "ctrl+shift+\u0411/Comma", "\u0431", { key: ",", shift: false }, false],
    ["Russian", "ctrl+shift+\u0424/KeyA", "a", null, false],
    ["Greek", "ctrl+shift+\u039d/KeyN", "n", { key: "n", shift: false }, true],
    ["German", "ctrl+shift+Z/KeyY", "z", null, false],
    ["German", "ctrl+shift+Y/KeyZ", "y", { key: "y", shift: false }, true],
    ["German", "ctrl+shift+\u00c4/Quote", "\u00e4", null, false],
    ["French", "ctrl+shift+A/KeyQ", "a", null, false],
    ["French", "ctrl+shift+W/KeyZ", "w", { key: "w", shift: false }, true],
    ["Dvorak", "ctrl+shift+T/KeyK", "t", { key: "t", shift: false }, true],
    ["Czech", "ctrl+\u011b/Digit2", "2", null, true],
  ])("%s %s", (_layout, spec, name, linux, ctrl) => {
    const ev = key(spec);
    expect(layoutKey(ev)).toBe(name);
    expect(appKey(ev, "ctrlShift")).toEqual(linux);
    const plain = { ...ev, shiftKey: false, key: ev.key.toLowerCase() };
    expect(isAppChord(plain, "ctrl")).toBe(ctrl);
  });

  test("keys without a character keep their names; a missing physical key keeps the character", () => {
    expect(layoutKey(key("ctrl+shift+Enter/Enter"))).toBe("enter");
    expect(layoutKey(key("F1"))).toBe("f1");
    expect(layoutKey(key("ctrl+shift+\u0422"))).toBe("\u0442");
  });
});

describe("keys the terminal view leaves alone", () => {
  test.each<[string, Chord, boolean, boolean]>([
    // [key, chord, kept with altAsMeta off, kept with altAsMeta on]
    ["alt+x", "ctrlShift", true, false],
    ["alt+X", "ctrlShift", true, false],
    ["alt+ArrowLeft", "ctrlShift", false, false],
    ["ctrl+alt+x", "ctrlShift", false, false], // AltGr
    ["alt+F1", "ctrlShift", true, true],
    ["ctrl+shift+W/KeyW", "ctrlShift", true, true],
    ["ctrl+shift+C/KeyC", "ctrlShift", true, true],
    ["ctrl+w/KeyW", "ctrlShift", false, false],
    ["ctrl+c/KeyC", "ctrlShift", false, false],
    ["x", "ctrlShift", false, false],
    ["ctrl+w", "ctrl", true, true],
    ["meta+alt+x", "meta", false, false],
  ])("%s (%s)", (spec, chord, off, on) => {
    expect(keptFromTerminal(key(spec), false, chord)).toBe(off);
    expect(keptFromTerminal(key(spec), true, chord)).toBe(on);
  });
});

describe("control characters the view leaves out", () => {
  test.each<[string, string | null]>([
    ["ctrl+/", "\x1f"],
    ["/", null],
    ["ctrl+shift+/", null],
    ["ctrl+alt+/", null],
    ["ctrl+_", null], // the view sends this one itself
  ])("%s", (spec, sent) => {
    expect(controlOf(key(spec))).toBe(sent);
  });
});

describe("Alt as Meta with a letter the view sends nothing for", () => {
  test.each<[string, boolean, string | null]>([
    // a Russian layout: ESC with the character, as the desktop's terminals send it
    ["alt+и/KeyB", true, "\x1bи"],
    ["alt+shift+И/KeyB", true, "\x1bИ"],
    ["alt+ф/KeyA", true, "\x1bф"],
    ["alt+и/KeyB", false, null],
    // the view sends these itself
    ["alt+b/KeyB", true, null],
    ["alt+./Period", true, null],
    ["ctrl+alt+и/KeyB", true, null],
    ["и/KeyB", true, null],
    ["alt+ö/Semicolon", true, "\x1bö"],
  ])("%s (Meta %s)", (spec, meta, sent) => {
    expect(metaOf(key(spec), meta)).toBe(sent);
  });
});
