// Habits of the Linux desktop's terminals: a middle click pastes the primary selection,
// and the terminals read out their text while the desktop says a screen reader runs.

import { readPrimary, watchScreenReader } from "../platform";
import { isOpen } from "../sheets";
import type { Tile } from "../tile";

/** The tiles, and which has the focus. */
export interface DesktopWall {
  readonly tiles: readonly Tile[];
  readonly focused: Tile | null;
  focus(tile: Tile): void;
  log(line: string): void;
}

export class Desktop {
  /** The desktop says a screen reader runs: the terminals keep their text readable for it. */
  screenReader = false;

  constructor(private readonly wall: DesktopWall) {}

  private terminalAt(target: EventTarget | null): Tile | undefined {
    if (!(target instanceof Element) || !target.closest(".term-mount")) return undefined;
    return this.wall.tiles.find((t) => t.el.contains(target));
  }

  async bind(): Promise<void> {
    // The web view's own middle-click paste would take the clipboard: the wall pastes instead.
    document.addEventListener(
      "mouseup",
      (e) => {
        if (e.button !== 1) return;
        const t = this.terminalAt(e.target);
        if (!t) return;
        e.preventDefault();
        // A program that asked for the mouse gets the click itself; Shift still pastes.
        if (t.term.modes.mouseTrackingMode !== "none" && !e.shiftKey) return;
        this.pastePrimary(t);
      },
      true,
    );

    const apply = (on: boolean) => {
      this.screenReader = on;
      for (const t of this.wall.tiles) t.setScreenReader(on);
    };
    // Where the desktop cannot tell, no screen reader is assumed.
    apply(await watchScreenReader(apply).catch(() => false));
  }

  pastePrimary(t: Tile): void {
    const w = this.wall;
    if (isOpen()) return;
    if (t !== w.focused) w.focus(t);
    readPrimary().then(
      (text) => {
        if (text && w.tiles.includes(t)) t.pasteText(text);
      },
      (e: unknown) => w.log(`paste: ${String(e)}`),
    );
  }
}
