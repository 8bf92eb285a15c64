// The tile menu: a right-click on a tile's header opens it. Each entry closes the menu
// first, then acts.

import { esc, type Tile } from "../tile";
import { dismiss, present } from "../sheets";

/** What the tile menu's entries do on the wall. */
export interface TileMenuWall {
  renameTile(tile: Tile): Promise<void>;
  moveTileToWall(tile: Tile): void;
  relayout(): void;
  close(tile: Tile, ask?: boolean): Promise<void>;
}

interface Entry {
  label: string;
  act: () => void;
}

/** The menu's entries for a tile, in order. */
export function menuEntries(app: TileMenuWall, tile: Tile): Entry[] {
  const out: Entry[] = [{ label: "Rename", act: () => void app.renameTile(tile) }];
  if (tile.pinnedTitle) out.push({ label: "Let Claude name it again", act: () => tile.unpinTitle() });
  out.push({ label: "Move to tab", act: () => app.moveTileToWall(tile) });
  if (tile.metrics.length > 0) {
    out.push({
      label: "Clear numbers",
      act: () => {
        tile.applyMetrics({ clear: true });
        app.relayout();
      },
    });
  }
  if (tile.feed) {
    out.push({
      label: "Clear feed",
      act: () => {
        tile.applyFeed({ clear: true });
        app.relayout();
      },
    });
  }
  out.push({ label: "Close tile", act: () => void app.close(tile) });
  return out;
}

export class TileMenu {
  constructor(private readonly wall: TileMenuWall) {}

  open(tile: Tile): void {
    const entries = menuEntries(this.wall, tile);
    const title = tile.title;
    const box = present(
      title,
      `<div class="list">${entries.map((e, i) => `<button type="button" data-i="${i}">${esc(e.label)}</button>`).join("")}</div>`,
    );
    box.querySelectorAll<HTMLButtonElement>("button[data-i]").forEach((b) => {
      b.addEventListener("click", () => {
        dismiss();
        entries[Number(b.dataset.i)]?.act();
      });
    });
  }
}
