// The tile menu: a right-click on a tile's header opens it. Each entry closes the menu
// first, then acts.

import { esc } from "../tile";
import { dismiss, present } from "../sheets";
import { App, extendApp, type AppTile } from "./app";
import { peers, type PeerTile } from "./peers";

declare module "./app" {
  interface App {
    tileMenu(tile: AppTile): void;
  }
}

interface Entry {
  label: string;
  act: () => void;
}

/** The menu's entries for a tile, in order. */
export function menuEntries(app: App, tile: AppTile): Entry[] {
  const p = peers(app);
  const t = tile as PeerTile;
  const out: Entry[] = [{ label: "Rename", act: () => void p.renameTile?.(tile) }];
  if (t.pinnedTitle === true) out.push({ label: "Let Claude name it again", act: () => t.unpinTitle?.() });
  out.push({ label: "Move to tab", act: () => void p.moveTileToWall?.(tile) });
  if (Array.isArray(t.metrics) && t.metrics.length > 0) {
    out.push({
      label: "Clear numbers",
      act: () => {
        t.applyMetrics?.({ clear: true });
        p.relayout?.();
      },
    });
  }
  if (t.feed) {
    out.push({
      label: "Clear feed",
      act: () => {
        t.applyFeed?.({ clear: true });
        p.relayout?.();
      },
    });
  }
  out.push({ label: "Close tile", act: () => void p.close?.(tile) });
  return out;
}

extendApp({
  tileMenu(this: App, tile: AppTile): void {
    const entries = menuEntries(this, tile);
    const title = (tile as PeerTile).title ?? "";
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
  },
});
