// Per-folder numbers and feeds in the state record. Folder keys are the tile's folder
// text exactly as the tile holds it. Readers get copies, so a tile's own list never
// aliases the record.

import { App, extendApp } from "./app";
import { ownField, setField, type Feed, type Metric } from "./state";

declare module "./app" {
  interface App {
    metricsFor(cwd: string): Metric[];
    feedFor(cwd: string): Feed | null;
    saveMetrics(cwd: string, list: Metric[]): void;
    saveFeed(cwd: string, feed: Feed | null): void;
  }
}

function copyFeed(feed: Feed): Feed {
  return { ...feed, items: Array.isArray(feed.items) ? feed.items.map((i) => ({ ...i })) : [] };
}

extendApp({
  metricsFor(this: App, cwd: string): Metric[] {
    const list = ownField(this.state.tileMetrics, cwd);
    return Array.isArray(list) ? list.map((m) => ({ ...m })) : [];
  },

  feedFor(this: App, cwd: string): Feed | null {
    const feed = ownField(this.state.tileFeeds, cwd);
    return feed !== null && typeof feed === "object" ? copyFeed(feed) : null;
  },

  saveMetrics(this: App, cwd: string, list: Metric[]): void {
    if (list.length > 0) setField(this.state.tileMetrics, cwd, list.map((m) => ({ ...m })));
    else delete this.state.tileMetrics[cwd];
    this.save();
  },

  saveFeed(this: App, cwd: string, feed: Feed | null): void {
    if (feed) setField(this.state.tileFeeds, cwd, copyFeed(feed));
    else delete this.state.tileFeeds[cwd];
    this.save();
  },
});
