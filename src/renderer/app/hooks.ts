// The hook router: each `hook:event` goes to the tile it names, by its route.

import type { HookEvent } from "../ipc";
import { asObject } from "../claude";
import type { Tile } from "../tile";

/** The tiles the events are for, and the grid that their numbers and feeds change. */
export interface HookWall {
  readonly tiles: readonly Tile[];
  relayout(): void;
}

export class HookRouter {
  constructor(private readonly wall: HookWall) {}

  route(e: HookEvent): void {
    // Events for tiles the wall no longer holds are dropped without a trace.
    const tile = this.wall.tiles.find((t) => t.id === e?.tile);
    if (!tile) return;
    const body = asObject(e.body);
    switch (e.route) {
      case "hook":
        tile.handleHook(typeof e.event === "string" ? e.event : "", body);
        break;
      case "rename":
        if (typeof body.title === "string" && Object.hasOwn(body, "title")) tile.rename(body.title);
        break;
      case "metrics":
        if (tile.applyMetrics(body)) this.wall.relayout();
        break;
      case "feed":
        if (tile.applyFeed(body)) this.wall.relayout();
        break;
    }
  }
}
