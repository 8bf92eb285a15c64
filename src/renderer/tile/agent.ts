// What the agent does to its tile: hook events, the rename post, numbers and feed posts,
// and the titles of the naming run. The decisions are the claude module's; this applies them.

import { Tile } from "./tile";
import type { Feed, Metric } from "./host";
import {
  feedChange,
  feedLogLine,
  hookOutcome,
  metricsChange,
  metricsLogLine,
  namingContext,
  PINNED_AT,
  RENAME_WIDTH,
  shorten,
} from "../claude";

const TITLE_WIDTH = 68;

declare module "./tile" {
  interface Tile {
    handleHook(event: string, body: unknown): void;
    rename(text: string): void;
    /** False when the post was malformed and changed nothing. */
    applyMetrics(payload: unknown): boolean;
    /** False when the post lacked a label or a command and changed nothing. */
    applyFeed(payload: unknown): boolean;
    applyAiTitle(name: string): void;
    unpinTitle(): void;
    namingContext(): string;
  }
}

// Callbacks of the wall that only the agent's side of a tile uses.
declare module "./host" {
  interface TileHost<T> {
    onSessionId(tile: T): void;
    onTitle(tile: T): void;
    saveMetrics(cwd: string, list: Metric[]): void;
    saveFeed(cwd: string, feed: Feed | null): void;
  }
}

const members: Partial<Tile> & ThisType<Tile> = {
  handleHook(event: string, body: unknown): void {
    const out = hookOutcome(event, body, this);
    if (out.sessionId !== null) this.claudeSessionId = out.sessionId;
    Object.assign(this, out.fields);
    // The wall saves the open tiles on this report: a later start resumes from the
    // conversation id, or continues from the last prompt (which may also have titled the tile).
    if (out.sessionId !== null || out.fields.lastPrompt !== undefined) this.host.onSessionId(this);
    if (out.status !== null) this.setStatus(out.status);
    this.renderHeader();
  },

  rename(text: string): void {
    const t = shorten(text, RENAME_WIDTH);
    if (t === "") return;
    this.title = t;
    this.pinnedTitle = true;
    this.userNamed = true;
    this.titleDirty = false;
    this.lastTitleAt = PINNED_AT;
    this.renderHeader();
    this.host.onTitle(this);
  },

  applyMetrics(payload: unknown): boolean {
    const change = metricsChange(payload);
    if (change.kind === "ignore") return false;
    if (change.kind === "set") this.metrics = change.metrics;
    this.host.saveMetrics(this.cwd, this.metrics);
    this.host.log(metricsLogLine(this.id, this.metrics));
    this.renderStrips();
    this.host.onChange(this);
    this.scheduleMetrics();
    void this.refreshMetrics(true);
    return true;
  },

  applyFeed(payload: unknown): boolean {
    const change = feedChange(payload, this.feed);
    if (change.kind === "ignore") return false;
    this.feed = change.feed;
    this.host.saveFeed(this.cwd, this.feed);
    this.host.log(feedLogLine(this.id, this.feed));
    this.renderStrips();
    this.host.onChange(this);
    this.scheduleMetrics();
    void this.refreshFeed(true);
    return true;
  },

  applyAiTitle(name: string): void {
    // The user may have named the tile while the naming run was out.
    if (this.pinnedTitle) return;
    this.title = shorten(name, TITLE_WIDTH);
    this.pinnedTitle = true;
    this.titleDirty = false;
    this.lastTitleAt = PINNED_AT;
    this.renderHeader();
    this.host.onTitle(this);
  },

  unpinTitle(): void {
    this.pinnedTitle = false;
    this.userNamed = false;
    this.titleDirty = true;
    this.lastTitleAt = 0;
    this.host.onTitle(this);
  },

  namingContext(): string {
    return namingContext(this.lastPrompt, this.screenText());
  },
};

Object.defineProperties(Tile.prototype, Object.getOwnPropertyDescriptors(members));
