// What a tile needs from the wall that owns it. The interface App satisfies this
// structurally; tests stand in for it with a plain object.

import type { Tile } from "./tile";
import type { Feed, Metric } from "../claude/metrics";

export type TileStatus = "idle" | "busy" | "waiting" | "exited";

export type { Metric, Feed, FeedItem } from "../claude/metrics";

export interface TileOptions {
  id: string;
  cwd: string;
  name: string;
  isShell: boolean;
  wall: string;
  resume?: string | null;
  continueLatest?: boolean;
  title?: string | null;
  userNamed?: boolean;
  lastPrompt?: string | null;
  carryOver?: boolean;
}

export interface TileHost {
  // settings (getters of the App)
  readonly fontName: string;
  readonly fontSize: number;
  readonly lightTerminal: boolean;
  readonly altAsMeta: boolean;
  readonly autoTrustHome: boolean;
  readonly permissionMode: string;
  // what boot and the setup probe learned
  readonly homeDir: string;
  readonly port: number;
  readonly claudePath: string | null;
  has(flag: string): boolean;
  // a folder's stored numbers and feed, as copies
  metricsFor(cwd: string): Metric[];
  feedFor(cwd: string): Feed | null;
  log(line: string): void;
  openUrl(url: string): void;
  // callbacks
  onChange(tile: Tile): void;
  onClose(tile: Tile): void;
  onZoom(tile: Tile): void;
  onRename(tile: Tile): void;
  onResumeFailed(tile: Tile): void;
  // after the spawn was answered, failed or not: where the numbers and feed refresh starts
  onStarted(tile: Tile): void;
}
