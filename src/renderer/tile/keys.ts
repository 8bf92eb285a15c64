// Which keys belong to the wall rather than to the terminal. No DOM: takes any object
// with the fields of a keyboard event.

export interface KeyLike {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

import { isMac } from "../ipc";

// The chord key is Cmd on macOS and Ctrl everywhere else.
export const CHORD_IS_META = isMac;

const WITH_SHIFT = new Set(["n", "]", "[", "r", "}", "{"]);
const WITHOUT_SHIFT = new Set(["n", "w", "t", "enter", "j", "s", ",", "=", "+", "-", "y", "1", "2", "3", "4", "5", "6", "7", "8", "9"]);

export function isAppChord(ev: KeyLike, chordIsMeta: boolean = CHORD_IS_META): boolean {
  const key = ev.key.toLowerCase();
  const chord = chordIsMeta ? ev.metaKey : ev.ctrlKey;
  if (!chord || ev.altKey) return key === "f1";
  return (ev.shiftKey ? WITH_SHIFT : WITHOUT_SHIFT).has(key);
}

// True when the terminal view must leave the key alone (the page's keyboard map still sees it).
export function keptFromTerminal(ev: KeyLike, altAsMeta: boolean, chordIsMeta: boolean = CHORD_IS_META): boolean {
  if (isAppChord(ev, chordIsMeta)) return true;
  return !altAsMeta && ev.altKey && !ev.ctrlKey && !ev.metaKey && [...ev.key].length === 1;
}
