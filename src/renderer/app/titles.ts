// Tile names from their work: one batched one-shot run of the agent on a small model
// names every tile whose title is free and that has shown something new.

import { ipc } from "../ipc";
import { namingArgs, namingPrompt, parseNames } from "../claude";
import { stripAnsi, type Tile } from "../tile";
import type { SetupState } from "./setup_state";
import type { StateRecord } from "./state";

/** What the naming run needs of the wall. */
export interface TitlesWall {
  readonly state: StateRecord;
  readonly tiles: readonly Tile[];
  readonly setup: SetupState;
  readonly claudePath: string | null;
  readonly homeDir: string;
  has(flag: string): boolean;
  log(line: string): void;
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

export class Titles {
  /** A naming run is out. */
  busy = false;

  constructor(private readonly wall: TitlesWall) {}

  /** Names the tiles that can be named now, in one run. */
  async tick(): Promise<void> {
    const w = this.wall;
    const claude = w.claudePath;
    if (!w.state.aiTitles || this.busy || w.setup.stage !== "ready" || !claude) return;
    const now = Date.now() / 1000;
    const asked = namingCandidates(w.tiles, now);
    if (asked.length === 0) return;
    this.busy = true;
    // A failed run is not retried for 30 s, and only after the tile shows something new.
    for (const t of asked) {
      t.titleDirty = false;
      t.lastTitleAt = now;
    }
    try {
      const prompt = namingPrompt(asked.map((t) => t.namingContext()));
      const r = await ipc.runStdin(claude, namingArgs((f) => w.has(f)), prompt, w.homeDir, NAMING_TIMEOUT_MS);
      if (r && r.code === 0 && typeof r.out === "string") {
        for (const [n, name] of parseNames(stripAnsi(r.out), asked.length)) {
          const tile = asked[n - 1];
          // A tile closed while the run was out keeps nothing.
          if (tile && w.tiles.includes(tile)) tile.applyAiTitle(name);
        }
      }
    } catch (e) {
      w.log("titles: " + errorText(e));
    } finally {
      this.busy = false;
    }
  }
}
