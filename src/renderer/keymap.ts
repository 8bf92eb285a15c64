// The wall's keyboard map: one row per action. The terminals' pass-through sets
// (tile/keys.ts) and the wall's dispatch (app/keys.ts) are both read from it, so a
// shortcut is one row here. No DOM.

/**
 * The chord: Ctrl on Windows, Cmd on macOS, and Ctrl+Shift on Linux, where Ctrl with a
 * letter belongs to the programs in the terminal, as in the desktop's own terminals.
 */
export type Chord = "ctrl" | "meta" | "ctrlShift";

/** What the shortcuts act on (the wall's keyboard area). */
export interface Shortcuts {
  openPicker(shell: boolean): void;
  cycleWall(d: 1 | -1): void;
  newWall(): void;
  openSettings(): void;
  openHistory(): void;
  openGuide(): void;
  /** Closes the open sheet, or else the focused tile. */
  closeSheetOrTile(): void;
  renameFocused(): void;
  zoomFocused(): void;
  /** Zooms the first tile that waits for an answer, on its tab. */
  zoomWaiting(): void;
  /** Sends the focused tile an Escape. */
  escapeFocused(): void;
  /** Focuses the tile at this place among the shown ones (from 0). */
  focusShown(at: number): void;
  stepZoomScale(d: 1 | -1): void;
  copySelection(): void;
  pasteClipboard(): void;
}

export interface KeyAction {
  id: string;
  /** The chord's key as the keyboard names it ("n", "enter", ","); for a bare key its name ("f1"). */
  keys: readonly string[];
  /** One of the "with Shift" rows (on Linux, where Shift is in the chord: see tile/keys.ts). */
  shift?: boolean;
  /** A key of its own, with or without modifiers, rather than a chord. */
  bare?: boolean;
  /** Only with these chords; the others leave the key to the terminal. */
  chords?: readonly Chord[];
  run(on: Shortcuts, key: string): void;
}

const DIGITS = ["1", "2", "3", "4", "5", "6", "7", "8", "9"];

export const KEYMAP: readonly KeyAction[] = [
  { id: "newTile", keys: ["n"], run: (on) => on.openPicker(false) },
  { id: "newShell", keys: ["n"], shift: true, run: (on) => on.openPicker(true) },
  { id: "nextTab", keys: ["]"], shift: true, run: (on) => on.cycleWall(1) },
  { id: "previousTab", keys: ["["], shift: true, run: (on) => on.cycleWall(-1) },
  { id: "rename", keys: ["r"], shift: true, run: (on) => on.renameFocused() },
  { id: "close", keys: ["w"], run: (on) => on.closeSheetOrTile() },
  { id: "newTab", keys: ["t"], run: (on) => on.newWall() },
  { id: "zoom", keys: ["enter"], run: (on) => on.zoomFocused() },
  { id: "jumpToWaiting", keys: ["j"], run: (on) => on.zoomWaiting() },
  { id: "escape", keys: ["s"], run: (on) => on.escapeFocused() },
  { id: "settings", keys: [","], run: (on) => on.openSettings() },
  { id: "history", keys: ["y"], run: (on) => on.openHistory() },
  // With the Linux chord only: Ctrl with C and V stays the programs' there.
  { id: "copy", keys: ["c"], chords: ["ctrlShift"], run: (on) => on.copySelection() },
  { id: "paste", keys: ["v"], chords: ["ctrlShift"], run: (on) => on.pasteClipboard() },
  { id: "zoomIn", keys: ["="], run: (on) => on.stepZoomScale(1) },
  { id: "zoomOut", keys: ["-"], run: (on) => on.stepZoomScale(-1) },
  { id: "focusTile", keys: DIGITS, run: (on, key) => on.focusShown(Number(key) - 1) },
  { id: "guide", keys: ["f1"], bare: true, run: (on) => on.openGuide() },
];

/** The row of a chord as `appKey` names it, or of a bare key. */
export function actionOf(key: string, shift: boolean, bare = false): KeyAction | undefined {
  return KEYMAP.find((a) => !!a.bare === bare && (bare || !!a.shift === shift) && a.keys.includes(key));
}
