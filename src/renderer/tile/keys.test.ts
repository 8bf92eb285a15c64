import { describe, expect, test } from "vitest";
import { isAppChord, keptFromTerminal, type KeyLike } from "./keys";

function key(spec: string): KeyLike {
  // "ctrl+shift+N" → modifiers and the key value
  const parts = spec.split("+");
  const k = parts.length > 1 && parts[parts.length - 1] === "" ? "+" : parts[parts.length - 1];
  const mods = new Set(parts.slice(0, parts.length - (k === "+" && spec.endsWith("++") ? 2 : 1)));
  return { key: k, ctrlKey: mods.has("ctrl"), metaKey: mods.has("meta"), altKey: mods.has("alt"), shiftKey: mods.has("shift") };
}

describe("isAppChord", () => {
  // [key, with Ctrl as the chord key (Linux, Windows), with Cmd as the chord key (macOS)]
  test.each<[string, boolean, boolean]>([
    ["F1", true, true],
    ["alt+F1", true, true],
    ["ctrl+alt+F1", true, true],
    ["ctrl+F1", false, true],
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
    ["meta+shift+}", false, true],
    // keys the terminal needs
    ["ctrl+c", false, false],
    ["ctrl+d", false, false],
    ["ctrl+shift+C", false, false],
    ["ctrl+shift+W", false, false],
    ["ctrl+r", false, false],
    ["ctrl+alt+w", false, false],
    ["meta+alt+w", false, false],
    ["w", false, false],
    ["Enter", false, false],
  ])("%s", (spec, withCtrl, withCmd) => {
    expect(isAppChord(key(spec), false)).toBe(withCtrl);
    expect(isAppChord(key(spec), true)).toBe(withCmd);
  });
});

describe("keys the terminal view leaves alone", () => {
  test.each<[string, boolean, boolean]>([
    // [key, kept with altAsMeta off, kept with altAsMeta on]
    ["alt+x", true, false],
    ["alt+X", true, false],
    ["alt+ArrowLeft", false, false],
    ["ctrl+alt+x", false, false], // AltGr on Windows
    ["meta+alt+x", false, false],
    ["alt+F1", true, true],
    ["ctrl+w", true, true],
    ["ctrl+c", false, false],
    ["x", false, false],
  ])("%s", (spec, off, on) => {
    expect(keptFromTerminal(key(spec), false, false)).toBe(off);
    expect(keptFromTerminal(key(spec), true, false)).toBe(on);
  });
});
