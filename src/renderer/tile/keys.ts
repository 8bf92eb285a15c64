// Which keys belong to the wall rather than to the terminal. No DOM: takes any object
// with the fields of a keyboard event.

export interface KeyLike {
  key: string;
  /** The physical key ("Digit1", "BracketRight"); absent in some synthetic events. */
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

import { isMac, isWindows } from "../ipc";
import { KEYMAP, type Chord } from "../keymap";

export type { Chord };
export const CHORD: Chord = isWindows ? "ctrl" : isMac ? "meta" : "ctrlShift";

/** An application chord as the keyboard map acts on it: its key, and whether it is one of the "with Shift" rows. */
export interface AppKey {
  key: string;
  shift: boolean;
}

// The chords' keys of the keyboard map's rows, with or without Shift, for one chord.
function rowKeys(chord: Chord, shift: boolean): Set<string> {
  const rows = KEYMAP.filter((a) => !a.bare && !!a.shift === shift && (a.chords?.includes(chord) ?? true));
  return new Set(rows.flatMap((a) => a.keys));
}

// Ctrl or Cmd: keys by their value; "}" "{" and "+" are the shifted "]" "[" and "=".
const SAME_KEY: Record<string, string> = { "}": "]", "{": "[", "+": "=" };
const withSame = (keys: Set<string>) => new Set([...keys, ...Object.keys(SAME_KEY).filter((k) => keys.has(SAME_KEY[k]!))]);
const BY_VALUE: Record<"ctrl" | "meta", { withShift: Set<string>; withoutShift: Set<string> }> = {
  ctrl: { withShift: withSame(rowKeys("ctrl", true)), withoutShift: withSame(rowKeys("ctrl", false)) },
  meta: { withShift: withSame(rowKeys("meta", true)), withoutShift: withSame(rowKeys("meta", false)) },
};

// Ctrl+Shift: Shift is part of the chord, so a key whose character Shift changes is known
// by its place on the keyboard, whatever the layout puts on it.
const BY_CODE: Record<string, string> = {
  Digit1: "1",
  Digit2: "2",
  Digit3: "3",
  Digit4: "4",
  Digit5: "5",
  Digit6: "6",
  Digit7: "7",
  Digit8: "8",
  Digit9: "9",
  Equal: "=",
  NumpadAdd: "=",
  Minus: "-",
  NumpadSubtract: "-",
  BracketRight: "]",
  BracketLeft: "[",
  Comma: ",",
};
// The rows that the other chords tell apart by Shift: a "with Shift" row is a plain chord
// key here ("]" "[" "R"), but one whose key a plain row has too (the new-shell N) takes Alt.
const LINUX_PLAIN = rowKeys("ctrlShift", false);
const LINUX_SHIFT_ROWS = new Set([...rowKeys("ctrlShift", true)].filter((k) => !LINUX_PLAIN.has(k)));
const LINUX_ALT_ROWS = new Set([...rowKeys("ctrlShift", true)].filter((k) => LINUX_PLAIN.has(k)));
// Keys that are the wall's whatever the modifiers (F1).
const BARE = new Set(KEYMAP.filter((a) => a.bare).flatMap((a) => a.keys));

// The key as the chords name it: its character on a Latin layout; where the layout puts
// another character on it (Cyrillic, Greek, an accented letter), its place, as the desktop
// matches its shortcuts across layouts.
export function layoutKey(ev: KeyLike): string {
  const key = ev.key.toLowerCase();
  if ([...key].length !== 1 || /^[a-z0-9]$/.test(key)) return key;
  const place = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(ev.code ?? "");
  return place ? (place[1] ?? place[2]!).toLowerCase() : key;
}

function physical(ev: KeyLike): string {
  const byCode = ev.code === undefined ? undefined : BY_CODE[ev.code];
  return byCode ?? layoutKey(ev);
}

/** The application chord of a key-down, or null when the key is not one (F1 included). */
export function appKey(ev: KeyLike, chord: Chord = CHORD): AppKey | null {
  if (chord === "ctrlShift") {
    if (!ev.ctrlKey || !ev.shiftKey || ev.metaKey) return null;
    const key = physical(ev);
    if (ev.altKey) return LINUX_ALT_ROWS.has(key) ? { key, shift: true } : null;
    if (LINUX_SHIFT_ROWS.has(key)) return { key, shift: true };
    return LINUX_PLAIN.has(key) ? { key, shift: false } : null;
  }
  const held = chord === "meta" ? ev.metaKey : ev.ctrlKey;
  if (!held || ev.altKey) return null;
  const key = layoutKey(ev);
  const { withShift, withoutShift } = BY_VALUE[chord];
  if (!(ev.shiftKey ? withShift : withoutShift).has(key)) return null;
  return { key: SAME_KEY[key] ?? key, shift: ev.shiftKey };
}

export function isAppChord(ev: KeyLike, chord: Chord = CHORD): boolean {
  return BARE.has(ev.key.toLowerCase()) || appKey(ev, chord) !== null;
}

// True when the terminal view must leave the key alone (the page's keyboard map still sees it).
export function keptFromTerminal(ev: KeyLike, altAsMeta: boolean, chord: Chord = CHORD): boolean {
  if (isAppChord(ev, chord)) return true;
  return !altAsMeta && ev.altKey && !ev.ctrlKey && !ev.metaKey && [...ev.key].length === 1;
}

/**
 * The control character of a key that the terminal view leaves out but the desktop's
 * terminals send: Ctrl+/ is 0x1F (readline's undo, as Ctrl+_). Null for any other key.
 */
export function controlOf(ev: KeyLike): string | null {
  if (ev.ctrlKey && !ev.altKey && !ev.metaKey && !ev.shiftKey && ev.key === "/") return "\x1f";
  return null;
}

/**
 * Alt with a key whose character is no ASCII one, as Meta: ESC with the character, as the
 * desktop's terminals send it. The view sends nothing for these: it knows Alt's letters only
 * by their Latin key codes. Null for any other key.
 */
export function metaOf(ev: KeyLike, altAsMeta: boolean): string | null {
  if (!altAsMeta || !ev.altKey || ev.ctrlKey || ev.metaKey) return null;
  if ([...ev.key].length !== 1 || /^[\x00-\x7f]$/.test(ev.key)) return null;
  return "\x1b" + ev.key;
}
