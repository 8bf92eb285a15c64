// Tile names from their work: one batched one-shot run of the agent on a small model
// names every tile whose title is free and that has shown something new.

import { ipc } from "../ipc";
import { namingArgs, namingPrompt, parseNames } from "../claude";
import { stripAnsi, type Tile } from "../tile";
import { App, extendApp } from "./app";

declare module "./app" {
  interface App {
    tickTitles(): Promise<void>;
  }
}

export const NAMING_TIMEOUT_MS = 60_000;
/** A tile is named at most once in this many seconds. */
export const NAMING_SPACING_S = 30;

/** The tiles the next naming run asks about, in wall order. */
export function namingCandidates(tiles: readonly Tile[], now: number): Tile[] {
  return tiles.filter(
    (t) =>
      !t.isShell &&
      t.status !== "exited" &&
      t.titleDirty &&
      !t.pinnedTitle &&
      (!!t.lastPrompt || !!t.resumeId) &&
      t.lastTitleAt < now - NAMING_SPACING_S,
  );
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

extendApp({
  async tickTitles(this: App): Promise<void> {
    if (!this.state.aiTitles || this.titleBusy || this.setup.stage !== "ready" || !this.claudePath) return;
    const now = Date.now() / 1000;
    const asked = namingCandidates(this.tiles, now);
    if (asked.length === 0) return;
    this.titleBusy = true;
    // A failed run is not retried for 30 s, and only after the tile shows something new.
    for (const t of asked) {
      t.titleDirty = false;
      t.lastTitleAt = now;
    }
    try {
      const prompt = namingPrompt(asked.map((t) => t.namingContext()));
      const r = await ipc.runStdin(this.claudePath, namingArgs((f) => this.has(f)), prompt, this.homeDir, NAMING_TIMEOUT_MS);
      if (r && r.code === 0 && typeof r.out === "string") {
        for (const [n, name] of parseNames(stripAnsi(r.out), asked.length)) {
          const tile = asked[n - 1];
          // A tile closed while the run was out keeps nothing.
          if (tile && this.tiles.includes(tile)) tile.applyAiTitle(name);
        }
      }
    } catch (e) {
      this.log("titles: " + errorText(e));
    } finally {
      this.titleBusy = false;
    }
  },
});
