// The grid of the current tab, the zoomed and the focused tile, the counts line and the
// window title. `relayout` runs on every status change: it only sets classes, the column
// template and font sizes; each tile folds the fitting of its terminal itself.

import { setWindowTitle } from "../platform";
import { App, extendApp, type AppTile } from "./app";
import { $, wallEl } from "./page";

declare module "./app" {
  interface App {
    visible(): AppTile[];
    relayout(): void;
    /** Gives the tile the keyboard; `seen` false when the user did not pick it (a tab switch). */
    focus(t: AppTile, seen?: boolean): void;
    toggleZoom(t: AppTile | null): void;
    updateCounts(): void;
  }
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

extendApp({
  visible(this: App): AppTile[] {
    return this.tiles.filter((t) => t.wall === this.state.currentWall);
  },

  relayout(this: App): void {
    const n = this.visible().length;
    const wall = wallEl();
    wall.classList.toggle("empty", n === 0);
    wall.style.gridTemplateColumns = `repeat(${columnsFor(n)}, minmax(0, 1fr))`;
    for (const t of this.tiles) {
      const here = t.wall === this.state.currentWall;
      t.el.hidden = !here;
      if (!here) continue;
      t.layout(t === this.zoomed ? this.zoomFontSize : this.fontSize);
      t.renderStrips();
    }
    this.updateCounts();
  },

  focus(this: App, t: AppTile, seen = true): void {
    this.focused = t;
    this.focusSeen = seen;
    for (const x of this.tiles) x.el.classList.toggle("focus", x === t);
    if (seen) t.markSeen();
    t.focus();
  },

  toggleZoom(this: App, t: AppTile | null): void {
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
  },

  updateCounts(this: App): void {
    const c = countTiles(this.tiles);
    const el = $("#counts");
    if (el) el.innerHTML = countsLine(c);
    setWindowTitle(windowTitle(c.waiting)).catch(() => undefined);
    this.renderWalls();
  },
});
