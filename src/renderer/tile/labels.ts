// The texts and classes that a tile's header, strips and end panel show. No DOM.

import type { Feed, TileStatus } from "./host";
import { shorten } from "../claude/shorten";

export interface StatusView {
  status: TileStatus;
  finished: boolean;
}

export function statusLabel(t: StatusView): string {
  if (t.finished && t.status === "idle") return "done";
  switch (t.status) {
    case "busy":
      return "working";
    case "waiting":
      return "NEEDS YOU";
    case "exited":
      return "ended";
    default:
      return "idle";
  }
}

// Classes of the tile element, each with whether it is present.
export function statusClasses(t: StatusView): [string, boolean][] {
  return [
    ["working", t.status === "busy"],
    ["waiting", t.status === "waiting"],
    ["exited", t.status === "exited"],
    ["finished", t.finished && t.status === "idle"],
  ];
}

export function subLine(label: string, tool: string, folder: string): string {
  return [label, ...(tool ? [tool] : []), folder].join("   ");
}

// Width in pixels of one number cell; w is the tile's width (0 when not laid out yet).
export function metricWidth(w: number, n: number): number {
  const width = w || 400;
  return Math.min(170, Math.max(72, (width - 40) / n));
}

export function feedSource(feed: Feed, clock: (seconds: number) => string): string {
  let s = feed.label.toUpperCase();
  if (feed.updatedAt != null) s += "   " + clock(feed.updatedAt);
  if (feed.items.length === 0) s += "   loading\u2026";
  return s;
}

export function localClock(seconds: number): string {
  return new Date(seconds * 1000).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}

export interface ResumeView {
  isShell: boolean;
  claudeSessionId: string | null;
  continueLatest: boolean;
  // Whether the tile's conversation is on disk: null while that is not known.
  conversation?: boolean | null;
}

export interface DeadView extends ResumeView {
  lastPrompt: string | null;
}

export function deadDetail(t: DeadView): string {
  if (t.isShell) return "The shell ended.";
  if (t.lastPrompt) return "Last request: " + shorten(t.lastPrompt, 120);
  return canResume(t) ? "The conversation can be continued." : "No conversation was started.";
}

export function canResume(t: ResumeView): boolean {
  return !t.isShell && (!!t.claudeSessionId || t.continueLatest) && t.conversation !== false;
}
