// Keeping a tile's numbers and feed current: one 15-second timer per tile runs the due
// commands in the tile's folder and stores what they print for the folder.

import { Tile } from "./tile";
import type { FeedItem } from "./host";
import { ipc, type RunResult } from "../ipc";
import { MAX_FEED_ITEMS, shorten } from "../claude";

export const TICK_MS = 15_000;
export const METRIC_TIMEOUT_MS = 20_000;
export const FEED_TIMEOUT_MS = 25_000;
const VALUE_WIDTH = 16;
const TITLE_WIDTH = 140;
const DEFAULT_EVERY = 60;

declare module "./tile" {
  interface Tile {
    scheduleMetrics(): void;
    refreshMetrics(force: boolean): Promise<void>;
    refreshFeed(force: boolean): Promise<void>;
    /** After the session started: the timer, and a first refresh when there is anything. */
    startRefresh(): void;
  }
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

const ended = (t: Tile) => t.status === "exited" || t.life.disposed;

const members: Partial<Tile> & ThisType<Tile> = {
  scheduleMetrics(): void {
    this.stopRefresh();
    if (ended(this)) return;
    if (!this.metrics.some((m) => m.command !== null) && this.feed === null) return;
    this.metricsTimer = setInterval(() => {
      void this.refreshMetrics(false);
      void this.refreshFeed(false);
    }, TICK_MS);
  },

  async refreshMetrics(force: boolean): Promise<void> {
    if (this.metricsBusy || ended(this)) return;
    const at = now();
    const due = this.metrics.filter(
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
        const r = await ipc.runShell(command, this.cwd, METRIC_TIMEOUT_MS).catch(() => FAILED);
        const value = metricValue(r);
        // The list may have been replaced while the command ran: match by command text.
        for (const m of this.metrics) {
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
    if (this.life.disposed) return;
    this.host.saveMetrics(this.cwd, this.metrics);
    if (changed) {
      this.renderStrips();
      this.host.onChange(this);
    }
  },

  async refreshFeed(force: boolean): Promise<void> {
    const feed = this.feed;
    if (feed === null || this.feedBusy || ended(this)) return;
    if (!force && feed.updatedAt !== null && now() - feed.updatedAt < feed.every) return;
    this.feedBusy = true;
    let r: RunResult;
    try {
      r = await ipc.runShell(feed.command, this.cwd, FEED_TIMEOUT_MS).catch(() => FAILED);
    } finally {
      this.feedBusy = false;
    }
    // Replaced or cleared while the command ran, or the tile closed.
    if (this.feed !== feed || this.life.disposed) return;
    if (r.code === 0 && !r.timed_out) {
      const items = feedItems(r.out);
      const changed = JSON.stringify(items) !== JSON.stringify(feed.items);
      feed.items = items;
      if (changed) {
        this.renderStrips();
        this.host.onChange(this);
      }
    }
    feed.updatedAt = now();
    this.host.saveFeed(this.cwd, feed);
  },

  startRefresh(): void {
    this.scheduleMetrics();
    if (this.metrics.length > 0 || this.feed !== null) {
      void this.refreshMetrics(true);
      void this.refreshFeed(true);
    }
  },
};

Object.defineProperties(Tile.prototype, Object.getOwnPropertyDescriptors(members));
