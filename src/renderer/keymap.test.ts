import { describe, expect, test } from "vitest";
import { actionOf, KEYMAP, type Chord } from "./keymap";
import { appKey, isAppChord, type KeyLike } from "./tile/keys";

const CODES: Record<string, string> = { ",": "Comma", "=": "Equal", "-": "Minus", "]": "BracketRight", "[": "BracketLeft", enter: "Enter" };
const codeOf = (k: string) => CODES[k] ?? (/^[0-9]$/.test(k) ? `Digit${k}` : `Key${k.toUpperCase()}`);
const valueOf = (k: string) => (k === "enter" ? "Enter" : k);

// The ways a row's key can be typed with a chord: with Shift held or not, with Alt or not.
function presses(chord: Chord, key: string, shift: boolean): KeyLike[] {
  const ev = (more: Partial<KeyLike>): KeyLike => ({ key: valueOf(key), code: codeOf(key), ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...more });
  if (chord === "ctrlShift") return [ev({ ctrlKey: true, shiftKey: true }), ev({ ctrlKey: true, shiftKey: true, altKey: true })];
  return [ev({ [chord === "ctrl" ? "ctrlKey" : "metaKey"]: true, shiftKey: shift })];
}

describe("the keyboard map", () => {
  test("each row is one action: no two rows share a key with the same Shift", () => {
    const seen = new Set<string>();
    for (const a of KEYMAP) for (const k of a.keys) {
      const place = `${a.bare ? "bare" : a.shift ? "shift" : "plain"} ${k}`;
      expect(seen.has(place), place).toBe(false);
      seen.add(place);
    }
    expect(new Set(KEYMAP.map((a) => a.id)).size).toBe(KEYMAP.length);
  });

  test.each<Chord>(["ctrl", "meta", "ctrlShift"])("with the %s chord, each row's keys reach that row and only its chords have them", (chord) => {
    for (const a of KEYMAP.filter((r) => !r.bare)) {
      for (const k of a.keys) {
        const reached = presses(chord, k, !!a.shift).map((ev) => appKey(ev, chord)).filter((r) => r !== null);
        const rows = reached.map((r) => actionOf(r.key, r.shift)?.id);
        if (a.chords && !a.chords.includes(chord)) expect(rows, `${a.id} ${k}`).not.toContain(a.id);
        else expect(rows, `${a.id} ${k}`).toContain(a.id);
      }
    }
  });

  test("a bare key is the wall's with any modifiers", () => {
    for (const a of KEYMAP.filter((r) => r.bare)) {
      for (const k of a.keys) {
        const ev: KeyLike = { key: k.toUpperCase(), ctrlKey: true, metaKey: false, altKey: true, shiftKey: false };
        expect(isAppChord(ev, "ctrlShift")).toBe(true);
        expect(actionOf(k, false, true)?.id).toBe(a.id);
      }
    }
  });
});
