// The interface's one application object: the wall that the areas share. It holds the state
// record, the tiles of every tab, the hook port and what the page learns from the host at
// start, and the areas: each area (tabs, layout, keys, settings, tiles, hooks, setup,
// titles, picker, remote, …) is an object in its own module that owns its state and is
// given, in its constructor, a narrow view of the wall with just what it uses. The record's
// saving, the folders' store, the setup and the grid are made here, since every wall has
// them; app/index.ts makes the others, in one list. An area that must learn of another's
// change listens to an event (the remote link to `tilesChanged`). The wall's own calls that
// many areas and the tiles use (focus, open, showWall, the tiles' callbacks, …) hand on to
// the area that owns them.

import { ipc } from "../ipc";
import { openUrl as openWithSystem } from "../platform";
import { DEFAULTS, gridFontSize, type Feed, type Metric, type StateRecord } from "./state";
import { SAVE_DELAY_MS, Saver } from "./saving";
import { AgentSetup } from "./setup";
import { Layout } from "./layout";
import { FolderStore } from "./store";
import type { Tile } from "../tile/tile";
import type { TileHost, TileOptions } from "../tile";
import type { Listenable, TileChange } from "./events";
import type { SetupStage, SetupState } from "./setup_state";
import type { Desktop } from "./desktop";
import type { Empty } from "./empty";
import type { HookRouter } from "./hooks";
import type { History } from "./history";
import type { Keyboard } from "./keys";
import type { Picker } from "./picker";
import type { RemoteLink } from "./remote";
import type { Settings } from "./settings";
import type { Tabs } from "./tabs";
import type { OpenOptions, TileSet } from "./tiles";
import type { TermMenu } from "./termmenu";
import type { Theme } from "./theme";
import type { TileMenu } from "./tilemenu";
import type { Timers } from "./timers";
import type { Titles } from "./titles";
import type { Updates } from "./updates";
import type { Pairing } from "./remote_pairing";

/** A tile on the wall. */
export type AppTile = Tile;

export type { SetupStage, SetupState };

export { SAVE_DELAY_MS };

/** What a new App may be given instead of its defaults (tests give a light tile). */
export interface AppOptions {
  createTile?: (options: TileOptions, host: TileHost) => Tile;
}

type Init = (app: App, options: AppOptions) => void;
const inits: Init[] = [];

/** Registers the step that makes the areas of every new `App`, after its own fields are set (app/index.ts). */
export function onConstruct(init: Init): void {
  inits.push(init);
}

export class App {
  state!: StateRecord;
  tiles: Tile[] = [];
  port = 0;
  homeDir = "";
  version = "";
  // The areas made by app/index.ts.
  theme!: Theme;
  tabs!: Tabs;
  tileSet!: TileSet;
  updates!: Updates;
  titles!: Titles;
  timers!: Timers;
  empty!: Empty;
  history!: History;
  picker!: Picker;
  settings!: Settings;
  desktop!: Desktop;
  hooks!: HookRouter;
  tileMenu!: TileMenu;
  termMenu!: TermMenu;
  keys!: Keyboard;
  remote!: RemoteLink;
  pairing!: Pairing;
  /** The record on its way to the host. */
  readonly saver = new Saver(this);
  /** Whether the agent is there, what it knows and whether it is signed in. */
  readonly agent = new AgentSetup(this);
  /** The grid of the current tab, and the zoomed and the focused tile. */
  readonly layout = new Layout(this);
  /** The folders' numbers and feeds in the record. */
  readonly store = new FolderStore(this);

  constructor(options: AppOptions = {}) {
    for (const init of inits) init(this, options);
  }

  // What the setup probe learned, as the tiles and the other areas read it.
  get claudePath(): string | null {
    return this.agent.claudePath;
  }
  set claudePath(path: string | null) {
    this.agent.claudePath = path;
  }

  get flags(): Set<string> | null {
    return this.agent.flags;
  }
  set flags(flags: Set<string> | null) {
    this.agent.flags = flags;
  }

  get setup(): SetupState {
    return this.agent.stage;
  }
  set setup(stage: SetupState) {
    this.agent.stage = stage;
  }

  has(flag: string): boolean {
    return this.agent.has(flag);
  }

  // The grid's state and calls, as the other areas and the tiles use them.
  get zoomed(): Tile | null {
    return this.layout.zoomed;
  }
  set zoomed(t: Tile | null) {
    this.layout.zoomed = t;
  }

  get focused(): Tile | null {
    return this.layout.focused;
  }
  set focused(t: Tile | null) {
    this.layout.focused = t;
  }

  get focusSeen(): boolean {
    return this.layout.focusSeen;
  }
  set focusSeen(seen: boolean) {
    this.layout.focusSeen = seen;
  }

  visible(): Tile[] {
    return this.layout.visible();
  }

  relayout(): void {
    this.layout.relayout();
  }

  focus(t: Tile, seen = true): void {
    this.layout.focus(t, seen);
  }

  toggleZoom(t: Tile | null): void {
    this.layout.toggleZoom(t);
  }

  updateCounts(): void {
    this.layout.updateCounts();
  }

  // The tiles area's state and calls, as the boot, the other areas and the tiles use them.
  get restoring(): boolean {
    return this.tileSet.restoring;
  }
  set restoring(on: boolean) {
    this.tileSet.restoring = on;
  }

  get running(): Set<string> {
    return this.tileSet.running;
  }

  /** Whenever a tile opens, closes, is renamed or shows a change. */
  get tilesChanged(): Listenable<TileChange> {
    return this.tileSet.changed;
  }

  open(options: OpenOptions): Promise<Tile> {
    return this.tileSet.open(options);
  }

  close(tile: Tile, ask = true): Promise<void> {
    return this.tileSet.close(tile, ask);
  }

  restart(tile: Tile, resume: boolean, inPlace = false): Promise<void> {
    return this.tileSet.restart(tile, resume, inPlace);
  }

  restore(): Promise<void> {
    return this.tileSet.restore();
  }

  saveOpenTiles(): void {
    this.tileSet.saveOpenTiles();
  }

  renameTile(tile: Tile): Promise<void> {
    return this.tileSet.renameTile(tile);
  }

  onChange(tile: Tile): void {
    this.tileSet.onChange(tile);
  }

  onSessionId(): void {
    this.tileSet.onSessionId();
  }

  onTitle(tile: Tile): void {
    this.tileSet.onTitle(tile);
  }

  onResumeFailed(tile: Tile): void {
    this.tileSet.onResumeFailed(tile);
  }

  onClose(tile: Tile): void {
    this.tileSet.onClose(tile);
  }

  onZoom(tile: Tile): void {
    this.tileSet.onZoom(tile);
  }

  onRename(tile: Tile): void {
    this.tileSet.onRename(tile);
  }

  // The tabs' calls, as the other areas use them.
  renderWalls(): void {
    this.tabs.render();
  }

  showWall(name: string): void {
    this.tabs.show(name);
  }

  newWall(): Promise<void> {
    return this.tabs.add();
  }

  cycleWall(d: number): void {
    this.tabs.cycle(d);
  }

  moveTileToWall(tile: Tile): void {
    this.tabs.moveTile(tile);
  }

  get fontName(): string {
    return this.state.fontName;
  }

  /** Terminal font size of every tile in the grid. */
  get fontSize(): number {
    return gridFontSize(this.state.minFontSize);
  }

  /** Terminal font size of the zoomed tile. */
  get zoomFontSize(): number {
    return Math.min(24, this.fontSize + 4);
  }

  /** Dark type on a white terminal ("paper" and "paperDark"). */
  get lightTerminal(): boolean {
    return this.state.themeMode === "paper" || this.state.themeMode === "paperDark";
  }

  /** The desktop says a screen reader runs. */
  get screenReader(): boolean {
    return this.desktop?.screenReader ?? false;
  }

  get altAsMeta(): boolean {
    return this.state.altAsMeta;
  }

  get permissionMode(): string {
    return this.state.permissionMode;
  }

  get autoTrustHome(): boolean {
    return this.state.autoTrustHome;
  }

  /** Starts or stops each kind of periodic work by whether it can have something to do. */
  wakeTimers(): void {
    this.timers?.wake();
  }

  /** Sends the whole record 150 ms after the last call; each call restarts the wait. */
  save(): void {
    this.saver.save();
  }

  // The tiles read and keep their folder's numbers and feed here.
  metricsFor(cwd: string): Metric[] {
    return this.store.metricsFor(cwd);
  }

  feedFor(cwd: string): Feed | null {
    return this.store.feedFor(cwd);
  }

  saveMetrics(cwd: string, list: Metric[]): void {
    this.store.saveMetrics(cwd, list);
  }

  saveFeed(cwd: string, feed: Feed | null): void {
    this.store.saveFeed(cwd, feed);
  }

  // Once a tile's session is up, its numbers and feed refresh: at once for what it carried over.
  onStarted(tile: Tile): void {
    tile.startRefresh();
  }

  /** One line to the log file; never fails. */
  log(line: string): void {
    void ipc.log(line);
  }

  /** Opens a URL with the system's handler; a refusal has no visible effect but a log line. */
  openUrl(url: string): void {
    openWithSystem(url).catch((e: unknown) => this.log(`open: ${String(e)}`));
  }
}

/** The defaults, for areas that need a field's default value. */
export { DEFAULTS };
