// The phone's picture of the wall: one record of every tile, rebuilt at each tick, and the
// change hash that decides whether it is worth sending. No DOM, no host calls.

import type { TranscriptEntry } from "../ipc";
import { tintFor } from "../tile/text";
import { waitingRe } from "../tile/screen";

export const TAIL_CHARS = 4000;
export const HASH_TAIL_CHARS = 400;
const PROMPT_LOOKBACK = 12;

/** What the record reads from a tile. */
export interface StateTile {
  id: string;
  title: string;
  cwd: string;
  isShell: boolean;
  status: string;
  booted: boolean;
  wall: string;
  finished: boolean;
  tool: string;
  feed: { items?: unknown } | null;
  metrics: { label: string; value: string }[];
  screenText(): string;
  /** The terminal, when the record may read just the bottom of its buffer. */
  term?: { buffer: { active: ScreenBuffer } };
  life?: { disposed: boolean };
}

/** The part of a terminal buffer the record reads. */
export interface ScreenBuffer {
  length: number;
  getLine(i: number): { translateToString(trimRight?: boolean): string } | undefined;
}

export interface WallTile {
  id: string;
  name: string;
  cwd: string;
  kind: "shell" | "claude";
  status: string;
  wall: string;
  color: string;
  index: number;
  finished: boolean;
  tool: string;
  lastActivity: string;
  feed: { title: string; url: string }[];
  metrics: { label: string; value: string }[];
  prompt: string | null;
  tail: string;
  messages: TranscriptEntry[];
}

export interface WallState {
  v: 2;
  app: { platform: "windows" | "mac" | "linux"; version: string; build: string };
  wall: { current: string; walls: string[] };
  tiles: WallTile[];
  recents: string[];
  updated: string;
}

/** What the record reads from the wall around the tiles. */
export interface WallInput {
  tiles: readonly StateTile[];
  currentWall: string;
  walls: string[];
  recents: string[];
  version: string;
  isWindows: boolean;
  isMac?: boolean;
  messagesOf(tileId: string): TranscriptEntry[] | undefined;
  now?: Date;
}

/** The screen text for the phone: blank runs shrunk, trimmed, its last 4,000 characters. */
export function tailOf(screen: string): string {
  return screen.replace(/\n{3,}/g, "\n\n").trim().slice(-TAIL_CHARS);
}

/** The line the waiting tile asks about: a waiting line near the bottom, else its last line. */
export function promptLineOf(status: string, screen: string): string | null {
  if (status !== "waiting") return null;
  const lines = screen
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (lines.length === 0) return null;
  const recent = lines.slice(-PROMPT_LOOKBACK);
  for (let i = recent.length - 1; i >= 0; i--) if (waitingRe.test(recent[i]!)) return recent[i]!;
  return lines[lines.length - 1]!;
}

/**
 * The bottom of the screen text, enough for `tailOf` and `promptLineOf` to come out as on the
 * whole text: lines are read upwards until, below a non-blank line, there are more than 4,000
 * characters of non-blank lines and more than 12 non-blank lines. Whole buffers are thousands
 * of lines; this reads a few hundred at most.
 */
export function recentScreen(t: StateTile): string {
  const buf = t.term?.buffer?.active;
  if (!buf || t.life?.disposed === true) return t.screenText();
  const lines: string[] = [];
  let chars = 0;
  let filled = 0;
  for (let i = buf.length - 1; i >= 0; i--) {
    const line = (buf.getLine(i)?.translateToString(true) ?? "").trimEnd();
    lines.push(line);
    if (line === "") continue;
    // Everything the tail and the prompt need lies below this line.
    if (chars > TAIL_CHARS + 1 && filled > PROMPT_LOOKBACK) break;
    chars += line.length + 1;
    filled++;
  }
  return lines.reverse().join("\n");
}

export function tail(t: StateTile): string {
  return tailOf(recentScreen(t));
}

export function lastPromptLine(t: StateTile): string | null {
  return t.status === "waiting" ? promptLineOf(t.status, recentScreen(t)) : null;
}

function phoneStatus(t: StateTile): string {
  if (t.status === "busy") return "working";
  if (!t.booted) return "booting";
  return t.status;
}

function feedItems(feed: StateTile["feed"]): { title: string; url: string }[] {
  const items = feed && Array.isArray(feed.items) ? (feed.items as { title?: unknown; url?: unknown }[]) : [];
  return items.slice(0, 3).map((i) => ({ title: String(i?.title ?? ""), url: String(i?.url ?? "") }));
}

export function buildWallState(w: WallInput): WallState {
  const at = (w.now ?? new Date()).toISOString();
  const perWall = new Map<string, number>();
  const tiles = w.tiles.map((t): WallTile => {
    const wall = t.wall ?? "";
    const index = (perWall.get(wall) ?? 0) + 1;
    perWall.set(wall, index);
    const screen = recentScreen(t);
    return {
      id: t.id,
      name: t.title,
      cwd: t.cwd,
      kind: t.isShell ? "shell" : "claude",
      status: phoneStatus(t),
      wall,
      color: tintFor(t.cwd).replace(/^#/, "").toUpperCase(),
      index,
      finished: t.finished === true,
      tool: t.tool ?? "",
      lastActivity: at,
      feed: feedItems(t.feed),
      metrics: (Array.isArray(t.metrics) ? t.metrics : []).slice(0, 5).map((m) => ({ label: m.label, value: m.value })),
      prompt: promptLineOf(t.status, screen),
      tail: tailOf(screen),
      messages: t.isShell ? [] : (w.messagesOf(t.id) ?? []),
    };
  });
  return {
    v: 2,
    app: { platform: w.isWindows ? "windows" : w.isMac ? "mac" : "linux", version: w.version, build: w.version },
    wall: { current: w.currentWall, walls: ["", ...w.walls] },
    tiles,
    recents: [...w.recents],
    updated: at,
  };
}

/** The change hash: what the phone would notice, without times, tabs and long texts. */
export function wallHash(s: WallState): string {
  return JSON.stringify(
    s.tiles.map((t) => [
      t.id,
      t.name,
      t.status,
      t.finished,
      t.tool,
      t.wall,
      t.prompt,
      t.tail.slice(-HASH_TAIL_CHARS),
      t.feed,
      t.metrics,
      t.messages.length,
      t.messages.length > 0 ? t.messages[t.messages.length - 1]!.ts : "",
    ]),
  );
}
