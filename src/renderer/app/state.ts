// The state record: its fields, their defaults and the merge with the saved object.
// The interface owns the content; the host stores whatever object it was last given.

import type { Feed, Metric } from "../claude/metrics";

export type { Feed, FeedItem, Metric } from "../claude/metrics";

/** A tile as the record keeps it, to reopen at the next start. */
export interface OpenTile {
  tileId: string;
  cwd: string;
  name: string;
  isShell: boolean;
  sessionId: string | null;
  wall: string;
  order: number;
  title: string;
  userNamed: boolean;
  lastPrompt: string | null;
}

export interface ClosedTile extends OpenTile {
  /** Seconds since the Unix epoch, with a fraction. */
  closedAt: number;
}

export type ThemeMode = "system" | "dark" | "light" | "paper" | "paperDark";
export type PermissionMode = "manual" | "acceptEdits" | "auto";

export interface StateRecord {
  recents: string[];
  aiTitles: boolean;
  themeMode: ThemeMode | string | null;
  altAsMeta: boolean;
  fontName: string;
  minFontSize: number;
  zoomScale: number;
  tileNames: Record<string, string>;
  tileColors: Record<string, unknown>;
  tileMetrics: Record<string, Metric[]>;
  tileFeeds: Record<string, Feed>;
  openTiles: OpenTile[];
  closed: ClosedTile[];
  walls: string[];
  currentWall: string;
  language: string;
  permissionMode: PermissionMode | string;
  autoTrustHome: boolean;
  openAtLogin: boolean;
  onboarded: boolean;
  remoteToken: string;
  remoteDeviceId: string;
  remoteName: string;
  remoteKey: string;
  /** Fields this interface does not know ride along with every save. */
  [field: string]: unknown;
}

// The collection fields: never taken from the defaults, so no two records share one.
const OBJECTS = ["tileNames", "tileColors", "tileMetrics", "tileFeeds"] as const;
const LISTS = ["openTiles", "closed", "walls", "recents"] as const;

/** The defaults, in record order. Frozen: read it, never hand it out as a record. */
export const DEFAULTS: Readonly<StateRecord> = Object.freeze({
  recents: [],
  aiTitles: true,
  themeMode: "system",
  altAsMeta: false,
  fontName: "DejaVu Sans Mono",
  minFontSize: 11.5,
  zoomScale: 1,
  tileNames: {},
  tileColors: {},
  tileMetrics: {},
  tileFeeds: {},
  openTiles: [],
  closed: [],
  walls: [],
  currentWall: "",
  language: "en",
  permissionMode: "manual",
  autoTrustHome: false,
  openAtLogin: true,
  onboarded: false,
  remoteToken: "",
  remoteDeviceId: "",
  remoteName: "",
  remoteKey: "",
});

/**
 * The record the page uses: the defaults overlaid by every saved field (a saved field
 * wins whatever its value), then each collection field set to the saved value or to a
 * new empty container when that is missing or null.
 */
export function mergeState(saved: unknown): StateRecord {
  const src = saved !== null && typeof saved === "object" && !Array.isArray(saved) ? (saved as Record<string, unknown>) : {};
  const out: Record<string, unknown> = { ...DEFAULTS };
  for (const key of Object.keys(src)) setField(out, key, src[key]);
  for (const key of OBJECTS) if (src[key] === undefined || src[key] === null) out[key] = {};
  for (const key of LISTS) if (src[key] === undefined || src[key] === null) out[key] = [];
  return out as StateRecord;
}

/** Sets an own field, also for keys such as "__proto__" that plain assignment would not store. */
export function setField(obj: Record<string, unknown>, key: string, value: unknown): void {
  Object.defineProperty(obj, key, { value, writable: true, enumerable: true, configurable: true });
}

/** The value stored under an own key of a per-folder map, or undefined. */
export function ownField<T>(obj: Record<string, T> | null | undefined, key: string): T | undefined {
  return obj !== null && typeof obj === "object" && Object.hasOwn(obj, key) ? obj[key] : undefined;
}

/** Terminal font size in the grid: `minFontSize` clamped to 9..22. */
export function gridFontSize(minFontSize: unknown): number {
  const n = typeof minFontSize === "number" && Number.isFinite(minFontSize) ? minFontSize : DEFAULTS.minFontSize;
  return Math.min(22, Math.max(9, n));
}
