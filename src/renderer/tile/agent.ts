// What the agent does to its tile: hook events, the rename post, numbers and feed posts,
// and the titles of the naming run. The decisions are the claude module's; this applies them.

import type { Feed, Metric, StatusSource, TileStatus } from "./host";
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
  type HookTileView,
} from "../claude";

const TITLE_WIDTH = 68;

/** The wall's calls that only the agent's side of a tile uses; `T` is the tile as the wall knows it. */
export interface AgentHost<T> {
  onSessionId(tile: T): void;
  onTitle(tile: T): void;
  onChange(tile: T): void;
  saveMetrics(cwd: string, list: Metric[]): void;
  saveFeed(cwd: string, feed: Feed | null): void;
  log(line: string): void;
}

/** What the agent's side reads and writes of its tile. */
export interface AgentTile<T> extends HookTileView {
  readonly id: string;
  // also written by a hook event
  tool: string;
  finished: boolean;
  readonly cwd: string;
  title: string;
  pinnedTitle: boolean;
  userNamed: boolean;
  titleDirty: boolean;
  lastTitleAt: number;
  lastPrompt: string | null;
  metrics: Metric[];
  feed: Feed | null;
  readonly host: AgentHost<T>;
  setStatus(s: TileStatus, from?: StatusSource): void;
  renderHeader(): void;
  renderStrips(): void;
  screenText(): string;
  scheduleMetrics(): void;
  refreshMetrics(force: boolean): Promise<void>;
  refreshFeed(force: boolean): Promise<void>;
}

type Agent<T> = T & AgentTile<T>;

/** A hook event from the tile's agent. */
export function handleHook<T>(t: Agent<T>, event: string, body: unknown): void {
  const out = hookOutcome(event, body, t);
  if (out.sessionId !== null) t.claudeSessionId = out.sessionId;
  Object.assign(t, out.fields);
  // The wall saves the open tiles on this report: a later start resumes from the
  // conversation id, or continues from the last prompt (which may also have titled the tile).
  if (out.sessionId !== null || out.fields.lastPrompt !== undefined) t.host.onSessionId(t);
  if (out.status !== null) t.setStatus(out.status);
  t.renderHeader();
}

/** The user's name for the tile (or the agent's rename post). */
export function rename<T>(t: Agent<T>, text: string): void {
  const title = shorten(text, RENAME_WIDTH);
  if (title === "") return;
  t.title = title;
  t.pinnedTitle = true;
  t.userNamed = true;
  t.titleDirty = false;
  t.lastTitleAt = PINNED_AT;
  t.renderHeader();
  t.host.onTitle(t);
}

/** A numbers post; false when it was malformed and changed nothing. */
export function applyMetrics<T>(t: Agent<T>, payload: unknown): boolean {
  const change = metricsChange(payload);
  if (change.kind === "ignore") return false;
  if (change.kind === "set") t.metrics = change.metrics;
  t.host.saveMetrics(t.cwd, t.metrics);
  t.host.log(metricsLogLine(t.id, t.metrics));
  t.renderStrips();
  t.host.onChange(t);
  t.scheduleMetrics();
  void t.refreshMetrics(true);
  return true;
}

/** A feed post; false when it lacked a label or a command and changed nothing. */
export function applyFeed<T>(t: Agent<T>, payload: unknown): boolean {
  const change = feedChange(payload, t.feed);
  if (change.kind === "ignore") return false;
  t.feed = change.feed;
  t.host.saveFeed(t.cwd, t.feed);
  t.host.log(feedLogLine(t.id, t.feed));
  t.renderStrips();
  t.host.onChange(t);
  t.scheduleMetrics();
  void t.refreshFeed(true);
  return true;
}

/** The naming run's title. */
export function applyAiTitle<T>(t: Agent<T>, name: string): void {
  // The user may have named the tile while the naming run was out.
  if (t.pinnedTitle) return;
  t.title = shorten(name, TITLE_WIDTH);
  t.pinnedTitle = true;
  t.titleDirty = false;
  t.lastTitleAt = PINNED_AT;
  t.renderHeader();
  t.host.onTitle(t);
}

/** The agent may name the tile again. */
export function unpinTitle<T>(t: Agent<T>): void {
  t.pinnedTitle = false;
  t.userNamed = false;
  t.titleDirty = true;
  t.lastTitleAt = 0;
  t.host.onTitle(t);
}

/** What the naming run is told about the tile. */
export function namingContextOf<T>(t: Agent<T>): string {
  return namingContext(t.lastPrompt, t.screenText());
}
