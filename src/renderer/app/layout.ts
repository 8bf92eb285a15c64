// The grid of the current tab, the zoomed and the focused tile, the counts line and the
// window title. `relayout` runs on every status change: it only sets classes, the column
// template and font sizes; each tile folds the fitting of its terminal itself.

import { setWindowTitle } from "../platform";
import type { Tile } from "../tile";
import { $, wallEl } from "./page";
import type { StateRecord } from "./state";

type AppTile = Tile;

/** What the grid reads, and the tab bar whose counts follow it. */
export interface LayoutWall {
  readonly state: StateRecord;
  readonly tiles: readonly Tile[];
  /** Terminal font sizes in the grid and zoomed. */
  readonly fontSize: number;
  readonly zoomFontSize: number;
  renderWalls(): void;
  log(line: string): void;
}

/** Grid columns for a number of visible tiles. */
export function columnsFor(n: number): number {
  if (n <= 1) return 1;
  if (n <= 4) return 2;
  if (n <= 9) return 3;
  if (n <= 16) return 4;
  return 5;
}

/** "done": the agent finished a request that the user has not looked at. */
export const isDone = (t: AppTile): boolean => t.finished && t.status === "idle";

export interface Counts {
  total: number;
  working: number;
  waiting: number;
  done: number;
}

export function countTiles(tiles: readonly AppTile[]): Counts {
  const c = { total: tiles.length, working: 0, waiting: 0, done: 0 };
  for (const t of tiles) {
    if (t.status === "busy") c.working++;
    else if (t.status === "waiting") c.waiting++;
    if (isDone(t)) c.done++;
  }
  return c;
}

export function windowTitle(waiting: number): string {
  return waiting === 0 ? "Zelkwall" : `Zelkwall (${waiting} waiting for you)`;
}

function countsLine(c: Counts): string {
  const sep = " \u00b7 ";
  let html = `<b>${c.total}</b> tiles${sep}<b>${c.working}</b> working${sep}<b>${c.waiting}</b> waiting for you`;
  if (c.done !== 0) html += `${sep}<b class="done">${c.done}</b> done`;
  return html;
}

export class Layout {
  zoomed: Tile | null = null;
  focused: Tile | null = null;
  // The user gave the focused tile the focus (a click, a key), so it counts as looked at.
  focusSeen = false;
  // The last reason the window title could not be set, logged once.
  private titleRefusal = "";

  constructor(private readonly wall: LayoutWall) {}

  /** The tiles of the current tab. */
  visible(): Tile[] {
    const w = this.wall;
    return w.tiles.filter((t) => t.wall === w.state.currentWall);
  }

  relayout(): void {
    const w = this.wall;
    const n = this.visible().length;
    const wall = wallEl();
    wall.classList.toggle("empty", n === 0);
    wall.style.gridTemplateColumns = `repeat(${columnsFor(n)}, minmax(0, 1fr))`;
    for (const t of w.tiles) {
      const here = t.wall === w.state.currentWall;
      t.el.hidden = !here;
      if (!here) continue;
      t.layout(t === this.zoomed ? w.zoomFontSize : w.fontSize);
      t.renderStrips();
    }
    this.updateCounts();
  }

  /** Gives the tile the keyboard; `seen` false when the user did not pick it (a tab switch). */
  focus(t: Tile, seen = true): void {
    this.markFocus(t, seen);
    if (seen) t.markSeen();
    t.focus();
  }

  /** Moves only the focus mark (the keyboard stays where it is, behind a sheet say). */
  markFocus(t: Tile | null, seen: boolean): void {
    this.focused = t;
    this.focusSeen = seen;
    for (const x of this.wall.tiles) x.el.classList.toggle("focus", x === t);
  }

  /** The zoom and the focus end with their tile. */
  letGo(tile: Tile): void {
    if (this.zoomed === tile) {
      this.zoomed = null;
      wallEl().classList.remove("zoomed");
    }
    if (this.focused === tile) this.focused = null;
  }

  toggleZoom(t: Tile | null): void {
    if (this.zoomed && (t === null || t === this.zoomed)) {
      this.zoomed.el.classList.remove("zoom");
      this.zoomed = null;
    } else if (t) {
      this.zoomed?.el.classList.remove("zoom");
      this.zoomed = t;
      t.el.classList.add("zoom");
      this.focus(t);
    }
    wallEl().classList.toggle("zoomed", this.zoomed !== null);
    this.relayout();
  }

  updateCounts(): void {
    const c = countTiles(this.wall.tiles);
    const el = $("#counts");
    if (el) el.innerHTML = countsLine(c);
    // The title follows every change of the counts: a refusal is said once, however often it repeats.
    setWindowTitle(windowTitle(c.waiting)).catch((e: unknown) => {
      const text = String(e);
      if (text === this.titleRefusal) return;
      this.titleRefusal = text;
      this.wall.log(`window title: ${text}`);
    });
    this.wall.renderWalls();
  }
}
