// Per-folder numbers and feeds in the state record. Folder keys are the tile's folder
// text exactly as the tile holds it. Readers get copies, so a tile's own list never
// aliases the record; a saved entry of the wrong shape reads as its nearest sound form
// (a field of another type as its default) or as nothing.

import { intervalOf, MAX_FEED_ITEMS, MAX_METRICS } from "../claude";
import { ownField, setField, type Feed, type FeedItem, type Metric, type StateRecord } from "./state";

/** The record that holds the folders' numbers and feeds. */
export interface StoreWall {
  readonly state: StateRecord;
  save(): void;
}

type Fields = Record<string, unknown>;

const fields = (v: unknown): Fields | null => (v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Fields) : null);
const text = (v: unknown): string => (typeof v === "string" ? v : "");
const time = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);

/** A saved number as the tile uses it, or null when it has no label. */
export function savedMetric(v: unknown): Metric | null {
  const m = fields(v);
  if (!m || text(m.label) === "") return null;
  const command = /\S/.test(text(m.command)) ? text(m.command) : null;
  return {
    label: text(m.label),
    value: text(m.value),
    command,
    every: command === null ? null : intervalOf(m.every, 15, 60),
    updatedAt: time(m.updatedAt),
  };
}

function savedItem(v: unknown): FeedItem | null {
  const i = fields(v);
  if (!i || text(i.title) === "") return null;
  return { title: text(i.title), url: /^https?:\/\//.test(text(i.url)) ? text(i.url) : "" };
}

/** A saved feed as the tile uses it, or null when it lacks its label or its command. */
export function savedFeed(v: unknown): Feed | null {
  const f = fields(v);
  if (!f || text(f.label) === "" || text(f.command) === "") return null;
  const items = Array.isArray(f.items) ? f.items.map(savedItem).filter((i): i is FeedItem => i !== null) : [];
  return {
    label: text(f.label),
    command: text(f.command),
    every: intervalOf(f.every, 30, 120),
    items: items.slice(0, MAX_FEED_ITEMS),
    updatedAt: time(f.updatedAt),
  };
}

function copyFeed(feed: Feed): Feed {
  return { ...feed, items: feed.items.map((i) => ({ ...i })) };
}

export class FolderStore {
  constructor(private readonly wall: StoreWall) {}

  metricsFor(cwd: string): Metric[] {
    const list: unknown = ownField(this.wall.state.tileMetrics, cwd);
    if (!Array.isArray(list)) return [];
    return list
      .map(savedMetric)
      .filter((m): m is Metric => m !== null)
      .slice(0, MAX_METRICS);
  }

  feedFor(cwd: string): Feed | null {
    return savedFeed(ownField(this.wall.state.tileFeeds, cwd));
  }

  saveMetrics(cwd: string, list: Metric[]): void {
    const s = this.wall.state;
    if (list.length > 0) setField(s.tileMetrics, cwd, list.map((m) => ({ ...m })));
    else delete s.tileMetrics[cwd];
    this.wall.save();
  }

  saveFeed(cwd: string, feed: Feed | null): void {
    const s = this.wall.state;
    if (feed) setField(s.tileFeeds, cwd, copyFeed(feed));
    else delete s.tileFeeds[cwd];
    this.wall.save();
  }
}
