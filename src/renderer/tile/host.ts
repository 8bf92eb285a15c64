// What a tile is to the helpers that run it (`TileCore`) and what it needs from the wall
// that owns it (`TileHost`, whose callbacks get back the tile of type T). The Tile class
// satisfies the one, the interface App the other, both structurally; tests stand in for the
// host with a plain object.

import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";
import type { Feed, Metric } from "../claude/metrics";
import type { TileDom } from "./element";
import type { Lifetime, Timer } from "./lifetime";

export type TileStatus = "idle" | "busy" | "waiting" | "exited";

// Who set the status last: a hook event knows what the agent did, a chunk of output only
// hints at it; the current screen is read only after a quiet period.
export type StatusSource = "hook" | "screen";

export type { Metric, Feed, FeedItem } from "../claude/metrics";

export interface TileOptions {
  id: string;
  cwd: string;
  name: string;
  isShell: boolean;
  wall: string;
  resume?: string | null;
  continueLatest?: boolean;
  title?: string | null;
  userNamed?: boolean;
  lastPrompt?: string | null;
  carryOver?: boolean;
  // The host still runs a session under `id` (the page before this one started it): the
  // tile takes it over instead of starting a program.
  attach?: boolean;
}

// The fields and calls of a tile that its start, status, cover and header helpers use
// together; each helper is handed only its own part of them (below).
export interface TileCore {
  readonly id: string;
  readonly cwd: string;
  readonly name: string;
  readonly isShell: boolean;
  readonly title: string;
  tool: string;
  readonly lastPrompt: string | null;
  claudeSessionId: string | null;
  readonly resumeId: string | null;
  readonly continueLatest: boolean;
  // The session start's own state (start.ts).
  readonly session: SessionState;
  // The status reading's own state (status.ts).
  readonly reading: StatusReading;
  // Whether the tile's conversation is on disk (for its end panel); null while not known.
  readonly conversation: boolean | null;
  status: TileStatus;
  finished: boolean;
  readonly booted: boolean;
  titleDirty: boolean;
  readonly metrics: Metric[];
  readonly feed: Feed | null;
  readonly el: HTMLElement;
  readonly dom: TileDom;
  readonly term: Terminal;
  readonly fit: FitAddon;
  readonly host: TileHost<TileCore>;
  readonly life: Lifetime;
  noteBoot(chunk: string): void;
  absorb(chunk: string): void;
  send(text: string): void;
  stopRefresh(): void;
  renderHeader(): void;
}

// Each helper takes only the part of the tile it works on, and only the host calls it makes.
type Part<K extends keyof TileCore, H extends keyof TileHost<unknown>> = Pick<TileCore, K> & {
  readonly host: Pick<TileHost<unknown>, H>;
};

/** What the start of the session (start.ts) keeps, and the tile's output path looks at. */
export interface SessionState {
  // Take over the host's running session at start (TileOptions.attach); cleared once tried.
  attach: boolean;
  // Output is dropped until the replay of the session taken over arrives: the replay holds it.
  awaitingReplay: boolean;
  // The view's answers to queries in a replay are not sent: the program asked them long ago.
  replaying: boolean;
  // The saved conversation to resume at start; cleared when it turns out to be gone.
  resumeId: string | null;
  // The conversation the session was started on (`--resume`), or null for a fresh one.
  resumed: string | null;
  // Whether the tile's conversation is on disk (for its end panel); null while not known.
  conversation: boolean | null;
}

/** What the status reading (status.ts) keeps between calls. */
export interface StatusReading {
  // Who set the status last.
  statusFrom: StatusSource;
  // The tool shown when the screen last began to show a question, or null while none shows.
  questionTool: string | null;
  trustAnswered: boolean;
  // Output of the current frame, taken in when the frame ends.
  unread: string;
  // The session's latest output, whatever the status reading took from it: the end of the
  // session looks in it for why.
  lastOutput: string;
  outputTimer: Timer | null;
  settleTimer: Timer | null;
  // Output since the last quiet period.
  frame: string;
  appendFrame(chunk: string): void;
}

/** What the cover (cover.ts) keeps between calls: the boot output seen so far, the fit or
 * blank check due, how many blank checks ran. */
export interface CoverState {
  // The program has drawn its first screen (a shell from the start): the cover is off.
  booted: boolean;
  bootBuf: string;
  blankTimer: Timer | null;
  blankWatch: number;
}

/** What the boot cover and the fitting (cover.ts) work on. */
export type CoverTile = Pick<TileCore, "id" | "status" | "dom" | "term" | "fit" | "life"> & {
  readonly cover: CoverState;
};

/** What the header, the strips and the end panel (header.ts) show. */
export type HeaderTile = Part<
  | "id"
  | "cwd"
  | "name"
  | "title"
  | "tool"
  | "status"
  | "finished"
  | "isShell"
  | "claudeSessionId"
  | "continueLatest"
  | "conversation"
  | "lastPrompt"
  | "metrics"
  | "feed"
  | "el"
  | "dom"
  | "term"
  | "life",
  "homeDir" | "onClose" | "onRename" | "onZoom" | "openUrl"
>;

/** What the status reading (status.ts) works on. */
export type StatusTile = Part<
  | "cwd"
  | "isShell"
  | "status"
  | "tool"
  | "finished"
  | "booted"
  | "titleDirty"
  | "reading"
  | "term"
  | "life"
  | "noteBoot"
  | "absorb"
  | "send"
  | "renderHeader",
  "autoTrustHome" | "homeDir" | "onChange"
>;

/** What the start and the end of the session (start.ts) work on; it also draws and uncovers. */
export type StartTile = Part<
  | "id"
  | "cwd"
  | "name"
  | "isShell"
  | "status"
  | "tool"
  | "lastPrompt"
  | "claudeSessionId"
  | "continueLatest"
  | "session"
  | "term"
  | "fit"
  | "life"
  | "stopRefresh",
  "claudePath" | "log" | "onChange" | "onResumeFailed" | "onStarted" | "port" | "permissionMode" | "has"
> & { readonly reading: Pick<StatusReading, "lastOutput"> } &
  HeaderTile &
  CoverTile;

export interface TileHost<T> {
  // settings (getters of the App)
  readonly fontName: string;
  readonly fontSize: number;
  readonly lightTerminal: boolean;
  readonly altAsMeta: boolean;
  readonly screenReader: boolean;
  readonly autoTrustHome: boolean;
  readonly permissionMode: string;
  // what boot and the setup probe learned
  readonly homeDir: string;
  readonly port: number;
  readonly claudePath: string | null;
  has(flag: string): boolean;
  // a folder's stored numbers and feed, as copies
  metricsFor(cwd: string): Metric[];
  feedFor(cwd: string): Feed | null;
  log(line: string): void;
  openUrl(url: string): void;
  // callbacks
  onChange(tile: T): void;
  onClose(tile: T): void;
  onZoom(tile: T): void;
  onRename(tile: T): void;
  onResumeFailed(tile: T): void;
  // the agent's side of a tile: a new session id or last prompt, a new title, its numbers and feed
  onSessionId(tile: T): void;
  onTitle(tile: T): void;
  saveMetrics(cwd: string, list: Metric[]): void;
  saveFeed(cwd: string, feed: Feed | null): void;
  // after the spawn was answered, failed or not: where the numbers and feed refresh starts
  onStarted(tile: T): void;
}
