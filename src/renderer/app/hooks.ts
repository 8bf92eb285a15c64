// The hook router: each `hook:event` goes to the tile it names, by its route.

import type { HookEvent } from "../ipc";
import { asObject } from "../claude";
import "../tile";
import { App, extendApp } from "./app";

declare module "./app" {
  interface App {
    hook(e: HookEvent): void;
  }
}

extendApp({
  hook(this: App, e: HookEvent): void {
    // Events for tiles the wall no longer holds are dropped without a trace.
    const tile = this.tiles.find((t) => t.id === e?.tile);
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
        if (tile.applyMetrics(body)) this.relayout();
        break;
      case "feed":
        if (tile.applyFeed(body)) this.relayout();
        break;
    }
  },
});
