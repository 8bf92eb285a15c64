// A tile's numbers and headline feed as the agent posts them to the metrics and feed routes.

import { shorten } from "./shorten";
import { asObject, fieldText, hasKey, intervalOf, textForm } from "./values";

export const MAX_METRICS = 5;
export const MAX_FEED_ITEMS = 3;
export const LABEL_WIDTH = 18;
export const VALUE_WIDTH = 16;
export const FEED_TITLE_WIDTH = 140;

export interface Metric {
  label: string;
  value: string; // "" until the first refresh when no value was posted
  command: string | null; // null for a fixed number
  every: number | null; // seconds, at least 15; null without a command
  updatedAt: number | null; // seconds since the epoch
}

export interface FeedItem {
  title: string;
  url: string; // starts with "http", or ""
}

export interface Feed {
  label: string;
  command: string;
  every: number; // seconds, at least 30
  items: FeedItem[];
  updatedAt: number | null;
}

// What a numbers post does to a tile: replace its list (an empty one for a clear), keep it
// (still saved, logged and refreshed), or nothing at all for a malformed list.
export type MetricsChange =
  | { kind: "set"; metrics: Metric[] }
  | { kind: "keep" }
  | { kind: "ignore" };

// What a feed post does: set the feed (null for a clear), or nothing when label or command is missing.
export type FeedChange = { kind: "set"; feed: Feed | null } | { kind: "ignore" };

function metricFrom(entry: unknown): Metric | null {
  const e = asObject(entry);
  const label = shorten(fieldText(e, "label"), LABEL_WIDTH);
  if (label === "") return null;
  const cmd = hasKey(e, "command") ? e.command : undefined;
  const command = typeof cmd === "string" && /\S/.test(cmd) ? cmd : null;
  return {
    label,
    value: hasKey(e, "value") ? shorten(textForm(e.value), VALUE_WIDTH) : "",
    command,
    every: command === null ? null : intervalOf(hasKey(e, "every") ? e.every : undefined, 15, 60),
    updatedAt: null,
  };
}

export function metricsChange(payload: unknown): MetricsChange {
  const p = asObject(payload);
  if (hasKey(p, "clear") && p.clear === true) return { kind: "set", metrics: [] };
  const list = hasKey(p, "metrics") ? p.metrics : undefined;
  if (!Array.isArray(list)) return { kind: "keep" };
  const first = list.slice(0, MAX_METRICS);
  // A null entry marks a broken post; taking part of it would be a guess.
  if (first.some((e) => e === null || e === undefined)) return { kind: "ignore" };
  const metrics: Metric[] = [];
  for (const e of first) {
    const m = metricFrom(e);
    if (m) metrics.push(m);
  }
  return { kind: "set", metrics };
}

export function feedChange(payload: unknown, old: Feed | null): FeedChange {
  const p = asObject(payload);
  if (hasKey(p, "clear") && p.clear === true) return { kind: "set", feed: null };
  const label = shorten(fieldText(p, "label"), LABEL_WIDTH);
  const command = fieldText(p, "command");
  if (label === "" || command === "") return { kind: "ignore" };
  return {
    kind: "set",
    feed: {
      label,
      command,
      every: intervalOf(hasKey(p, "every") ? p.every : undefined, 30, 120),
      // Same command: keep the headlines shown until the next refresh replaces them.
      items: old && old.command === command ? [...old.items] : [],
      updatedAt: null,
    },
  };
}

export function metricsLogLine(tileId: string, metrics: readonly Metric[]): string {
  const what = metrics.length === 0 ? "cleared" : metrics.map((m) => m.label).join(", ");
  return "metrics " + tileId.slice(0, 8) + ": " + what;
}

export function feedLogLine(tileId: string, feed: Feed | null): string {
  return "feed " + tileId.slice(0, 8) + ": " + (feed ? feed.label : "cleared");
}
