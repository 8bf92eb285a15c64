// Keeping a tile's numbers and feed current: one 15-second timer per tile runs the due
// commands in the tile's folder and stores what they print for the folder.

import type { Feed, FeedItem, Metric, TileStatus } from "./host";
import { ipc, type RunResult } from "../ipc";
import { MAX_FEED_ITEMS, shorten } from "../claude";

export const TICK_MS = 15_000;
export const METRIC_TIMEOUT_MS = 20_000;
export const FEED_TIMEOUT_MS = 25_000;
const VALUE_WIDTH = 16;
const TITLE_WIDTH = 140;
const DEFAULT_EVERY = 60;

/** What the refresh reads and keeps of its tile; `T` is the tile as its host knows it. */
export interface RefreshTile<T> {
  readonly cwd: string;
  readonly status: TileStatus;
  readonly life: { readonly disposed: boolean };
  metrics: Metric[];
  feed: Feed | null;
  readonly host: {
    saveMetrics(cwd: string, list: Metric[]): void;
    saveFeed(cwd: string, feed: Feed | null): void;
    onChange(tile: T): void;
  };
  renderStrips(): void;
}

const FAILED: RunResult = { code: -1, out: "", timed_out: true };
const now = () => Date.now() / 1000;

function lines(out: string): string[] {
  return out.split("\n").map((l) => (l.endsWith("\r") ? l.slice(0, -1) : l));
}

/** A number's value from its command's run: the last non-empty line, or "?" on failure. */
export function metricValue(r: RunResult): string {
  const kept = lines(r.out)
    .map((l) => l.trim())
    .filter((l) => l !== "");
  if (r.timed_out || r.code !== 0 || kept.length === 0) return "?";
  return shorten(kept[kept.length - 1] as string, VALUE_WIDTH);
}

// Only web addresses become links; anything else (ftp, file, javascript, "httpx:") stays text.
const WEB_URL = /^https?:\/\//;

/** Up to three headlines from lines of "title<TAB>url". */
export function feedItems(out: string): FeedItem[] {
  const items: FeedItem[] = [];
  for (const line of lines(out)) {
    const fields = line.split("\t");
    const title = shorten((fields[0] as string).trim(), TITLE_WIDTH);
    if (title === "") continue;
    const address = (fields[1] ?? "").trim();
    items.push({ title, url: WEB_URL.test(address) ? address : "" });
    if (items.length === MAX_FEED_ITEMS) break;
  }
  return items;
}

const ended = (t: RefreshTile<unknown>) => t.status === "exited" || t.life.disposed;

/** One tile's refresh: its timer, and whether its numbers' or its feed's commands run. */
export class Refresh<T extends RefreshTile<T>> {
  private timer: ReturnType<typeof setInterval> | null = null;
  /** The numbers' commands run. */
  metricsBusy = false;
  private feedBusy = false;

  constructor(private readonly t: T) {}

  /** The timer runs. */
  get scheduled(): boolean {
    return this.timer !== null;
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  /** The timer, while there is anything to refresh. */
  schedule(): void {
    const t = this.t;
    this.stop();
    if (ended(t)) return;
    if (!t.metrics.some((m) => m.command !== null) && t.feed === null) return;
    this.timer = setInterval(() => {
      void this.refreshMetrics(false);
      void this.refreshFeed(false);
    }, TICK_MS);
  }

  async refreshMetrics(force: boolean): Promise<void> {
    const t = this.t;
    if (this.metricsBusy || ended(t)) return;
    const at = now();
    const due = t.metrics.filter(
      (m) =>
        m.command !== null &&
        (force || m.updatedAt === null || at - m.updatedAt >= (m.every ?? DEFAULT_EVERY)),
    );
    if (due.length === 0) return;
    // Numbers that share a command run it once and all take its result.
    const commands = [...new Set(due.map((m) => m.command as string))];
    this.metricsBusy = true;
    let changed = false;
    try {
      for (const command of commands) {
        const r = await ipc.runShell(command, t.cwd, METRIC_TIMEOUT_MS).catch(() => FAILED);
        const value = metricValue(r);
        // The list may have been replaced while the command ran: match by command text.
        for (const m of t.metrics) {
          if (m.command !== command) continue;
          if (m.value !== value) changed = true;
          m.value = value;
          m.updatedAt = now();
        }
      }
    } finally {
      this.metricsBusy = false;
    }
    // A tile closed meanwhile must not overwrite what a newer tile of its folder keeps.
    if (t.life.disposed) return;
    t.host.saveMetrics(t.cwd, t.metrics);
    if (changed) {
      t.renderStrips();
      t.host.onChange(t);
    }
  }

  async refreshFeed(force: boolean): Promise<void> {
    const t = this.t;
    const feed = t.feed;
    if (feed === null || this.feedBusy || ended(t)) return;
    if (!force && feed.updatedAt !== null && now() - feed.updatedAt < feed.every) return;
    this.feedBusy = true;
    let r: RunResult;
    try {
      r = await ipc.runShell(feed.command, t.cwd, FEED_TIMEOUT_MS).catch(() => FAILED);
    } finally {
      this.feedBusy = false;
    }
    // Replaced or cleared while the command ran, or the tile closed.
    if (t.feed !== feed || t.life.disposed) return;
    if (r.code === 0 && !r.timed_out) {
      const items = feedItems(r.out);
      const changed = JSON.stringify(items) !== JSON.stringify(feed.items);
      feed.items = items;
      if (changed) {
        t.renderStrips();
        t.host.onChange(t);
      }
    }
    feed.updatedAt = now();
    t.host.saveFeed(t.cwd, feed);
  }

  /** After the session started: the timer, and a first refresh when there is anything. */
  start(): void {
    const t = this.t;
    this.schedule();
    if (t.metrics.length > 0 || t.feed !== null) {
      void this.refreshMetrics(true);
      void this.refreshFeed(true);
    }
  }
}
