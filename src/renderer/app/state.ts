// The state record: its fields, their defaults and the merge with the saved object.
// The interface owns the content; the host stores whatever object it was last given.

import type { Feed, Metric } from "../claude/metrics";
import { isHighSurrogate, shorten } from "../claude/shorten";
import { isMac, isWindows } from "../ipc";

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
const COLLECTIONS: readonly string[] = [...OBJECTS, ...LISTS];

/** The defaults, in record order. Frozen: read it, never hand it out as a record. */
export const DEFAULTS: Readonly<StateRecord> = Object.freeze({
  recents: [],
  aiTitles: true,
  themeMode: "system",
  // The desktop's terminals on Linux send Alt as Meta; AltGr types the layout's characters there.
  altAsMeta: !isWindows && !isMac,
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

// Fields whose saved value may also be null: the page and terminal then draw dark.
const NULLABLE: ReadonlySet<string> = new Set(["themeMode"]);
// Lists whose entries are plain texts: an entry of another type is dropped at the merge.
const TEXT_LISTS: ReadonlySet<string> = new Set(["walls", "recents"]);

const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  v !== null && typeof v === "object" && !Array.isArray(v);

// Whether a saved value has the type of the field's default.
function ofFieldType(key: string, value: unknown): boolean {
  const d: unknown = (DEFAULTS as Record<string, unknown>)[key];
  if (value === null) return NULLABLE.has(key);
  if (Array.isArray(d)) return Array.isArray(value);
  if (isPlainObject(d)) return isPlainObject(value);
  if (typeof d === "number") return typeof value === "number" && Number.isFinite(value);
  return typeof value === typeof d;
}

/**
 * The record the page uses: the defaults overlaid by every saved field, then each
 * collection field set to the saved value or to a new empty container when that is
 * missing or null. A known field whose saved value is not of its type takes its default
 * (a collection: a new empty one) and is reported to `wrongType`; so are the lists of
 * texts that lose entries of another type. Fields this interface does not know are kept
 * as they are.
 */
export function mergeState(saved: unknown, wrongType: (field: string) => void = () => undefined): StateRecord {
  const src = isPlainObject(saved) ? saved : {};
  const out: Record<string, unknown> = { ...DEFAULTS };
  for (const key of Object.keys(src)) {
    const value = src[key];
    if (!Object.hasOwn(DEFAULTS, key) || ofFieldType(key, value)) setField(out, key, value);
    // A null collection is simply an empty one.
    else if (!(value === null && COLLECTIONS.includes(key))) wrongType(key);
  }
  for (const key of OBJECTS) if (!isPlainObject(out[key]) || out[key] === DEFAULTS[key]) out[key] = {};
  for (const key of LISTS) if (!Array.isArray(out[key]) || out[key] === DEFAULTS[key]) out[key] = [];
  for (const key of TEXT_LISTS) {
    const list = out[key] as unknown[];
    if (list.every((v) => typeof v === "string")) continue;
    out[key] = list.filter((v) => typeof v === "string");
    wrongType(key);
  }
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

/**
 * The most of a last prompt that the record keeps. Every reader shows the prompt through
 * `shorten` (the naming run at the widest, `CONTEXT_WIDTH`), so a few characters past
 * that width give each of them the same text as the whole prompt would.
 */
export const SAVED_PROMPT_MAX = 2000;

/**
 * A last prompt as the record keeps it: a short one as it is; a longer one with its
 * white-space runs as one blank (as `shorten` reads it) and cut to `SAVED_PROMPT_MAX`.
 */
export function savedPrompt(prompt: string | null): string | null {
  if (prompt === null || prompt.length <= SAVED_PROMPT_MAX) return prompt;
  const flat = shorten(prompt, Number.MAX_SAFE_INTEGER);
  let end = Math.min(flat.length, SAVED_PROMPT_MAX);
  if (end < flat.length && isHighSurrogate(flat.charCodeAt(end - 1))) end--;
  return flat.slice(0, end);
}
