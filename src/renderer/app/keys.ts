// The keyboard map's dispatch and the page's fixed controls. One key handler on the
// document, in the capture phase, decides before any element sees a key which keys are the
// wall's; the terminals ask the same `isAppChord`, read from the same table (keymap.ts).

import { appKey } from "../tile";
import type { Tile } from "../tile";
import { mod } from "../ipc";
import { actionOf, type Shortcuts } from "../keymap";
import { dismiss, isOpen, onSheetClosed } from "../sheets";
import { openGuide } from "./guide";
import { $ } from "./page";
import { DEFAULTS, type StateRecord } from "./state";

export const ZOOM_SCALE_MIN = 0.5;
export const ZOOM_SCALE_MAX = 1.6;

/** `zoomScale` one step up or down, kept to one decimal within its bounds. */
export function stepZoomScale(current: unknown, d: 1 | -1): number {
  const v = typeof current === "number" && Number.isFinite(current) ? current : DEFAULTS.zoomScale;
  const next = Math.round((v + d * 0.1) * 10) / 10;
  return Math.min(ZOOM_SCALE_MAX, Math.max(ZOOM_SCALE_MIN, next));
}

/** What the keyboard and the fixed controls act on. */
export interface KeyWall {
  readonly state: StateRecord;
  readonly tiles: readonly Tile[];
  readonly focused: Tile | null;
  readonly focusSeen: boolean;
  readonly zoomed: Tile | null;
  save(): void;
  log(line: string): void;
  relayout(): void;
  visible(): Tile[];
  focus(tile: Tile, seen?: boolean): void;
  toggleZoom(tile: Tile | null): void;
  showWall(name: string): void;
  newWall(): Promise<void>;
  cycleWall(d: number): void;
  readonly picker: { open(shell: boolean): void };
  renameTile(tile: Tile): Promise<void>;
  close(tile: Tile, ask?: boolean): Promise<void>;
  readonly settings: { open(): void };
  readonly history: { open(): void };
  readonly tileMenu: { open(tile: Tile): void };
  readonly termMenu: { open(tile: Tile, x: number, y: number): void };
}

function inInput(): boolean {
  return document.activeElement instanceof HTMLInputElement;
}

function runPaste(): boolean {
  try {
    return typeof document.execCommand === "function" && document.execCommand("paste");
  } catch {
    return false;
  }
}

export class Keyboard implements Shortcuts {
  constructor(
    private readonly wall: KeyWall,
    private readonly theme: { follow(): void },
  ) {}

  private tileAt(target: EventTarget | null): Tile | undefined {
    if (!(target instanceof Node)) return undefined;
    return this.wall.tiles.find((t) => t.el.contains(target));
  }

  openPicker(shell: boolean): void {
    this.wall.picker.open(shell);
  }

  cycleWall(d: 1 | -1): void {
    this.wall.cycleWall(d);
  }

  newWall(): void {
    void this.wall.newWall();
  }

  openSettings(): void {
    this.wall.settings.open();
  }

  openHistory(): void {
    this.wall.history.open();
  }

  openGuide(): void {
    openGuide();
  }

  closeSheetOrTile(): void {
    const focused = this.wall.focused;
    if (isOpen()) dismiss();
    else if (focused) void this.wall.close(focused);
  }

  renameFocused(): void {
    const focused = this.wall.focused;
    if (focused) void this.wall.renameTile(focused);
  }

  zoomFocused(): void {
    const focused = this.wall.focused;
    if (focused) this.wall.toggleZoom(focused);
  }

  zoomWaiting(): void {
    const waiting = this.wall.tiles.find((t) => t.status === "waiting");
    if (waiting) {
      this.wall.showWall(waiting.wall);
      this.wall.toggleZoom(waiting);
    }
  }

  escapeFocused(): void {
    this.wall.focused?.send("\x1b");
  }

  focusShown(at: number): void {
    const t: Tile | undefined = this.wall.visible()[at];
    if (t) this.wall.focus(t);
  }

  stepZoomScale(d: 1 | -1): void {
    const w = this.wall;
    w.state.zoomScale = stepZoomScale(w.state.zoomScale, d);
    w.save();
    w.relayout();
  }

  // Copies the focused terminal's selection as text; nothing when nothing is selected.
  copySelection(): void {
    const text = this.wall.focused?.term.getSelection() ?? "";
    if (text === "" || !navigator.clipboard) return;
    navigator.clipboard.writeText(text).catch((e: unknown) => this.wall.log(`copy: ${String(e)}`));
  }

  // Pastes the clipboard's text into the focused terminal through the view's own paste, so
  // a program that asked for bracketed paste gets one paste. Not behind an open sheet. The
  // web view's paste command reads every text form the desktop's programs offer; where the
  // page may not run it, the clipboard API reads the text.
  pasteClipboard(): void {
    const t = this.wall.focused;
    if (!t || isOpen()) return;
    t.focus();
    if (runPaste()) return;
    if (!navigator.clipboard) return;
    navigator.clipboard.readText().then(
      (text) => {
        if (text !== "" && this.wall.tiles.includes(t)) t.term.paste(text);
      },
      (e: unknown) => this.wall.log(`paste: ${String(e)}`),
    );
  }

  keydown(e: KeyboardEvent): void {
    if (e.key === "Escape") {
      // An Escape that closes a sheet is the sheet's: passed on, it would interrupt the
      // agent behind the sheet or join the next key in a shell (Escape then T is Alt+T).
      if (isOpen()) {
        dismiss();
        e.preventDefault();
        e.stopPropagation();
      } else if (this.wall.zoomed && !inInput()) {
        // Ending the zoom leaves the key to the focused element: a terminal passes it on.
        this.wall.toggleZoom(null);
        e.preventDefault();
      }
      return;
    }
    const bare = actionOf(e.key.toLowerCase(), false, true);
    if (bare) {
      e.preventDefault();
      bare.run(this, e.key.toLowerCase());
      return;
    }
    const k = appKey(e);
    if (!k) return;
    e.preventDefault();
    e.stopPropagation();
    actionOf(k.key, k.shift)?.run(this, k.key);
  }

  /** The fixed controls and the document's key, click and menu handlers (once, at boot). */
  bind(): void {
    const w = this.wall;
    const btnNew = $("#btnNew");
    const btnSettings = $("#btnSettings");
    if (btnNew) btnNew.title = `New tile (${mod}+N)`;
    if (btnSettings) btnSettings.title = `Settings (${mod}+,)`;
    btnNew?.addEventListener("click", () => w.picker.open(false));
    btnSettings?.addEventListener("click", () => w.settings.open());

    // A closed sheet gives the keyboard back to the focused tile's terminal.
    onSheetClosed(() => {
      const t = w.focused;
      if (t && w.tiles.includes(t) && t.wall === w.state.currentWall) t.focus();
    });

    const ai = $<HTMLInputElement>("#aiTitles");
    if (ai) {
      ai.checked = w.state.aiTitles === true;
      ai.addEventListener("change", () => {
        w.state.aiTitles = ai.checked;
        w.save();
      });
    }

    const right = $(".bar-right");
    if (right && !document.getElementById("counts")) {
      const counts = document.createElement("span");
      counts.id = "counts";
      counts.className = "counts";
      right.insertBefore(counts, right.firstElementChild);
    }

    this.theme.follow();

    document.addEventListener("keydown", (e) => this.keydown(e), true);

    document.addEventListener("click", (e) => {
      const t = this.tileAt(e.target);
      if (t && (t !== w.focused || !w.focusSeen)) w.focus(t);
    });

    document.addEventListener("contextmenu", (e) => {
      if (!(e.target instanceof Element) || e.defaultPrevented) return;
      const t = this.tileAt(e.target);
      if (!t) return;
      if (e.target.closest(".tile-head")) {
        e.preventDefault();
        w.tileMenu.open(t);
      } else if (e.target.closest(".term-mount")) {
        e.preventDefault();
        w.termMenu.open(t, e.clientX, e.clientY);
      }
    });
  }
}
