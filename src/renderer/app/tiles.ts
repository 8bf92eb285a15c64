// The wall's side of tiles: open (register the id with the hook endpoint, then start),
// close (with a question, into the history), restart in the same place, put the saved
// tiles back at start, and keep the open tiles, the history and the recent folders in
// the state record. Also the callbacks through which each tile reports.

import { ipc } from "../ipc";
import { loadTerminalView } from "../tile/renderer";
import { alert, askText, confirm, isOpen } from "../sheets";
import { samePath, type Tile, type TileOptions } from "../tile";
import { Emitter, type TileChange } from "./events";
import { folderExists, withoutShellSuffix } from "./folders";
import { uuid, wallEl } from "./page";
import { ownField, savedPrompt, setField, type ClosedTile, type OpenTile, type StateRecord } from "./state";

type AppTile = Tile;

/** Makes a tile object for the wall. */
export type MakeTile = (options: TileOptions) => Tile;

/** What the tiles area needs of the wall: the list it keeps, the grid, the tabs and the record. */
export interface TilesWall {
  readonly state: StateRecord;
  /** The wall's tiles in wall order; this area alone adds and removes them. */
  readonly tiles: Tile[];
  readonly homeDir: string;
  readonly claudePath: string | null;
  readonly agent: { probeClaude(): Promise<void> };
  readonly focused: Tile | null;
  readonly focusSeen: boolean;
  readonly zoomed: Tile | null;
  readonly layout: { letGo(tile: Tile): void; markFocus(t: Tile | null, seen: boolean): void };
  readonly empty: { render(): void };
  visible(): Tile[];
  focus(t: Tile, seen?: boolean): void;
  toggleZoom(t: Tile | null): void;
  relayout(): void;
  updateCounts(): void;
  showWall(name: string): void;
  save(): void;
  log(line: string): void;
}

/** What `open` takes: the tile's options, with the id to reuse and the tab optional. */
export type OpenOptions = Omit<TileOptions, "id" | "wall"> & Partial<Pick<TileOptions, "id" | "wall">>;

const MAX_CLOSED = 60;
const MAX_RECENTS = 24;
export function openTileOf(t: AppTile, order: number): OpenTile {
  return {
    tileId: t.id,
    cwd: t.cwd,
    name: t.name,
    isShell: t.isShell,
    sessionId: t.claudeSessionId,
    wall: t.wall,
    order,
    title: t.title,
    userNamed: t.userNamed,
    lastPrompt: savedPrompt(t.lastPrompt),
  };
}

const textOr = <T>(v: unknown, fallback: T): string | T => (typeof v === "string" ? v : fallback);

/**
 * A saved open tile with every field of its type (an entry from an older or damaged
 * record), or null for an entry that is no record at all.
 */
export function savedTile(e: unknown): OpenTile | null {
  if (e === null || typeof e !== "object" || Array.isArray(e)) return null;
  const r = e as Record<string, unknown>;
  return {
    tileId: textOr(r.tileId, ""),
    cwd: textOr(r.cwd, ""),
    name: textOr(r.name, ""),
    isShell: r.isShell === true,
    sessionId: textOr(r.sessionId, "") || null,
    wall: textOr(r.wall, ""),
    order: typeof r.order === "number" && Number.isFinite(r.order) ? r.order : 0,
    title: textOr(r.title, ""),
    userNamed: r.userNamed === true,
    lastPrompt: savedPrompt(textOr(r.lastPrompt, "") || null),
  };
}

const now = () => Date.now() / 1000;

/** The one notice at start that names the folders whose tiles went to the history. */
export function missingFoldersNotice(folders: string[]): [string, string] {
  if (folders.length === 1) {
    return ["Folder not found", `${folders[0]} is gone, so its tile was not reopened. It is kept in Closed tiles.`];
  }
  return ["Folders not found", `These folders are gone, so their tiles were not reopened: ${folders.join(", ")}. They are kept in Closed tiles.`];
}

// The keyboard goes to the tile that took the closed one's place on its tab (or the one
// before it when it was the last), so typing after a close lands somewhere. Behind an open
// sheet only the mark moves; the sheet's closing hands the keyboard over. The user has not
// picked that tile, so its "done" mark stays.
function focusAfterClose(app: TilesWall, at: number): void {
  const shown = app.visible();
  const pick = shown[Math.min(at, shown.length - 1)];
  if (pick) takeFocus(app, pick, false);
}

// The focus, with the keyboard unless a sheet has it: then only the mark moves, and the
// sheet's closing hands the keyboard over.
function takeFocus(app: TilesWall, pick: AppTile, seen: boolean): void {
  if (!isOpen()) {
    app.focus(pick, seen);
    return;
  }
  app.layout.markFocus(pick, seen);
}

// Sessions still to be taken over keep their ids registered: their agents go on posting.
function registerIds(app: TilesWall, running: ReadonlySet<string>): Promise<unknown> {
  const ids = new Set([...app.tiles.map((t) => t.id), ...running]);
  return ipc.hookTiles([...ids]).catch((e: unknown) => app.log(`hook: tile ids not registered: ${String(e)}`));
}

export class TileSet {
  /** The saved tiles are being put back (the boot's restore). */
  restoring = false;
  // Sessions the host still runs for the page before this one (its web process died),
  // until a restored tile takes each over.
  readonly running = new Set<string>();
  /** Fired whenever a tile opens, closes, is renamed or shows a change. */
  readonly changed = new Emitter<TileChange>();

  constructor(
    private readonly wall: TilesWall,
    private readonly makeTile: MakeTile,
  ) {}

  async open(o: OpenOptions): Promise<AppTile> {
    if (!o.isShell && this.wall.claudePath === null) await this.wall.agent.probeClaude().catch((e: unknown) => this.wall.log(`probe: ${String(e)}`));
    await loadTerminalView();

    const id = o.id && !this.wall.tiles.some((t) => t.id === o.id) ? o.id : uuid();
    const wall = typeof o.wall === "string" ? o.wall : this.wall.state.currentWall;
    const saved = ownField(this.wall.state.tileNames, o.cwd);
    const named = typeof saved === "string" ? saved : undefined;
    const title = o.title ?? named;
    const userNamed = o.userNamed ?? named !== undefined;

    const tile = this.makeTile({
      id,
      cwd: o.cwd,
      name: o.name,
      isShell: o.isShell,
      wall,
      resume: o.resume ?? null,
      continueLatest: o.continueLatest ?? false,
      title,
      userNamed,
      lastPrompt: o.lastPrompt ?? null,
      carryOver: o.carryOver ?? false,
      attach: o.attach === true && this.running.has(id),
    });
    this.wall.tiles.push(tile);
    wallEl().append(tile.el);
    this.remember(o.cwd);
    if (!o.isShell && !this.wall.state.onboarded) {
      this.wall.state.onboarded = true;
      this.wall.save();
    }
    if (wall !== this.wall.state.currentWall && !this.restoring) this.wall.showWall(wall);

    await registerIds(this.wall, this.running);
    this.wall.relayout();
    await tile.start().catch((e) => this.wall.log(`start ${id.slice(0, 8)} failed: ${String(e)}`));
    this.running.delete(id);

    this.saveOpenTiles();
    this.wall.empty.render();
    // Closed while it was starting: it must not become the focused tile.
    if (this.wall.tiles.includes(tile)) takeFocus(this.wall, tile, true);
    this.changed.fire("opened");
    return tile;
  }

  async close(tile: AppTile, ask = true): Promise<void> {
    if (ask && tile.status !== "exited") {
      const text = tile.isShell
        ? "The shell and anything running in it will end."
        : "Claude Code in this tile will end. The conversation stays on disk and can be continued from History.";
      if (!(await confirm(`Close "${tile.title}"?`, text, "Close tile"))) return;
    }
    const i = this.wall.tiles.indexOf(tile);
    // Already gone (closed twice, or restarted while the question was open).
    if (i < 0) return;
    const shownAt = this.wall.visible().indexOf(tile);
    const hadKeyboard = this.wall.focused === tile || this.wall.focused === null;
    this.recordClosed(tile);
    tile.kill();
    tile.el.remove();
    this.wall.tiles.splice(i, 1);
    this.wall.layout.letGo(tile);
    if (hadKeyboard && shownAt >= 0) focusAfterClose(this.wall, shownAt);
    await registerIds(this.wall, this.running);
    this.saveOpenTiles();
    this.wall.relayout();
    this.wall.empty.render();
    this.changed.fire("closed");
  }

  async restart(tile: AppTile, resume: boolean, inPlace = false): Promise<void> {
    const options: OpenOptions = {
      cwd: tile.cwd,
      isShell: tile.isShell,
      wall: tile.wall,
      lastPrompt: tile.lastPrompt,
      name: withoutShellSuffix(tile.name),
      resume: resume ? tile.claudeSessionId : null,
      continueLatest: resume && !tile.claudeSessionId && !!tile.lastPrompt,
      title: tile.pinnedTitle || (inPlace && tile.title !== tile.name) ? tile.title : null,
      userNamed: tile.userNamed,
      carryOver: true,
    };
    // The id is free again once the old tile has left `tiles` below.
    if (inPlace) options.id = tile.id;
    // A start in place that the user did not ask for leaves the keyboard where it is.
    const kept = inPlace && this.wall.focused !== tile ? this.wall.focused : null;
    const keptSeen = this.wall.focusSeen;
    const at = this.wall.tiles.indexOf(tile);
    tile.kill();
    tile.el.remove();
    if (at >= 0) this.wall.tiles.splice(at, 1);
    this.wall.layout.letGo(tile);

    const fresh = await this.open(options);
    if (kept && this.wall.tiles.includes(kept)) takeFocus(this.wall, kept, keptSeen);
    const end = this.wall.tiles.indexOf(fresh);
    if (at >= 0 && end >= 0) {
      this.wall.tiles.splice(end, 1);
      this.wall.tiles.splice(Math.min(at, this.wall.tiles.length), 0, fresh);
      this.reorderDom();
      // The saved list was written with the new tile at the end; it comes back in its place.
      this.saveOpenTiles();
    }
  }

  reorderDom(): void {
    const wall = wallEl();
    // Moving an element takes the keyboard from the terminal inside it; give it back.
    const active = document.activeElement;
    for (const t of this.wall.tiles) wall.append(t.el);
    if (active instanceof HTMLElement && active !== document.activeElement && active.isConnected) {
      active.focus({ preventScroll: true });
    }
    this.wall.relayout();
  }

  async restore(): Promise<void> {
    const saved: OpenTile[] = [];
    for (const raw of this.wall.state.openTiles as unknown[]) {
      const e = savedTile(raw);
      if (e) saved.push(e);
      else this.wall.log(`reopen: saved tile unreadable, dropped: ${JSON.stringify(raw)}`);
    }
    saved.sort((a, b) => a.order - b.order);
    // Into the history, so that it can still be opened from there.
    const keep = (e: OpenTile) => this.wall.state.closed.unshift({ ...e, closedAt: now() });
    const gone: string[] = [];
    for (const e of saved) {
      // A running session is taken over wherever its folder has gone.
      const running = this.running.has(e.tileId);
      if (!running && (e.cwd === "" || !(await folderExists(e.cwd)))) {
        this.wall.log(`reopen: folder missing, kept in history: ${e.cwd}`);
        keep(e);
        if (e.cwd !== "" && !gone.includes(e.cwd)) gone.push(e.cwd);
        continue;
      }
      try {
        await this.open({
          id: e.tileId || undefined,
          cwd: e.cwd,
          name: withoutShellSuffix(e.name),
          isShell: e.isShell,
          resume: e.sessionId,
          continueLatest: !e.sessionId && !!e.lastPrompt,
          title: e.title || null,
          userNamed: e.userNamed,
          lastPrompt: e.lastPrompt,
          wall: e.wall,
          carryOver: true,
          attach: running,
        });
      } catch (err) {
        // One bad entry must not keep the rest of the wall (and the boot) from coming up.
        this.wall.log(`reopen failed, kept in history: ${e.cwd}: ${String(err)}`);
        if (!this.wall.tiles.some((t) => t.id === e.tileId)) keep(e);
      }
    }
    // What no saved tile took over can no longer be seen or reached: it ends.
    if (this.running.size > 0) {
      for (const id of this.running) {
        this.wall.log(`reopen: running session of no saved tile ended: ${id}`);
        ipc.ptyKill(id).catch((e: unknown) => this.wall.log(`reopen: session ${id} not ended: ${String(e)}`));
      }
      this.running.clear();
      await registerIds(this.wall, this.running);
    }
    this.restoring = false;
    this.saveOpenTiles();
    if (gone.length > 0) alert(...missingFoldersNotice(gone));
  }

  saveOpenTiles(): void {
    if (this.restoring) return;
    this.wall.state.openTiles = this.wall.tiles.filter((t) => t.status !== "exited").map((t, i) => openTileOf(t, i));
    this.wall.save();
  }

  recordClosed(tile: AppTile): void {
    const entry: ClosedTile = { ...openTileOf(tile, 0), closedAt: now() };
    this.wall.state.closed = [entry, ...this.wall.state.closed].slice(0, MAX_CLOSED);
    this.wall.save();
  }

  remember(cwd: string): void {
    this.wall.state.recents = [cwd, ...this.wall.state.recents.filter((r) => r !== cwd)].slice(0, MAX_RECENTS);
    this.wall.save();
  }

  async renameTile(tile: AppTile): Promise<void> {
    const text = await askText("Rename tile", "Name", tile.title);
    if (text !== null) tile.rename(text);
    tile.focus();
  }

  onChange(tile: AppTile): void {
    this.wall.updateCounts();
    if ((tile === this.wall.focused && this.wall.focusSeen) || tile === this.wall.zoomed) tile.markSeen();
    this.changed.fire("changed");
  }

  onSessionId(): void {
    this.saveOpenTiles();
  }

  onTitle(tile: AppTile): void {
    if (tile.userNamed && !samePath(tile.cwd, this.wall.homeDir)) setField(this.wall.state.tileNames, tile.cwd, tile.title);
    else if (!tile.pinnedTitle) delete this.wall.state.tileNames[tile.cwd];
    this.saveOpenTiles();
    this.changed.fire("titled");
  }

  // The saved conversation is gone: the same tile starts a fresh one, under its id, in its place.
  onResumeFailed(tile: AppTile): void {
    void this.restart(tile, false, true);
  }

  onClose(tile: AppTile): void {
    void this.close(tile);
  }

  onZoom(tile: AppTile): void {
    this.wall.toggleZoom(tile);
  }

  onRename(tile: AppTile): void {
    void this.renameTile(tile);
  }
}
