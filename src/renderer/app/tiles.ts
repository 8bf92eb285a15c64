// The wall's side of tiles: open (register the id with the hook endpoint, then start),
// close (with a question, into the history), restart in the same place, put the saved
// tiles back at start, and keep the open tiles, the history and the recent folders in
// the state record. Also the callbacks through which each tile reports.

import { ipc } from "../ipc";
import { loadTerminal } from "../lazy";
import { alert, askText, confirm, isOpen } from "../sheets";
import { Tile, samePath, type TileHost, type TileOptions } from "../tile";
import { App, extendApp, onConstruct, type AppTile } from "./app";
import { folderExists, withoutShellSuffix } from "./folders";
import { uuid, wallEl } from "./page";
import { ownField, savedPrompt, setField, type ClosedTile, type OpenTile } from "./state";

declare module "./app" {
  interface App {
    /** Makes the tile object; tests put a light stand-in here. */
    createTile(options: TileOptions): AppTile;
    open(options: OpenOptions): Promise<AppTile>;
    close(tile: AppTile, ask?: boolean): Promise<void>;
    /** With `inPlace` the new session keeps the tile's id and title (its conversation could not be resumed). */
    restart(tile: AppTile, resume: boolean, inPlace?: boolean): Promise<void>;
    reorderDom(): void;
    restore(): Promise<void>;
    saveOpenTiles(): void;
    recordClosed(tile: AppTile): void;
    remember(cwd: string): void;
    renameTile(tile: AppTile): Promise<void>;
    onChange(tile: AppTile): void;
    onSessionId(tile: AppTile): void;
    onTitle(tile: AppTile): void;
    onResumeFailed(tile: AppTile): void;
    onClose(tile: AppTile): void;
    onZoom(tile: AppTile): void;
    onRename(tile: AppTile): void;
  }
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
function focusAfterClose(app: App, at: number): void {
  const shown = app.visible();
  const pick = shown[Math.min(at, shown.length - 1)];
  if (pick) takeFocus(app, pick, false);
}

// The focus, with the keyboard unless a sheet has it: then only the mark moves, and the
// sheet's closing hands the keyboard over.
function takeFocus(app: App, pick: AppTile, seen: boolean): void {
  if (!isOpen()) {
    app.focus(pick, seen);
    return;
  }
  app.layout.markFocus(pick, seen);
}

// Sessions still to be taken over keep their ids registered: their agents go on posting.
function registerIds(app: App): Promise<unknown> {
  const ids = new Set([...app.tiles.map((t) => t.id), ...app.running]);
  return ipc.hookTiles([...ids]).catch(() => null);
}

onConstruct((app) => {
  const host: TileHost = app;
  app.createTile = (o) => new Tile(o, host);
});

extendApp({
  async open(this: App, o: OpenOptions): Promise<AppTile> {
    if (!o.isShell && this.claudePath === null) await this.agent.probeClaude().catch(() => undefined);
    await loadTerminal();

    const id = o.id && !this.tiles.some((t) => t.id === o.id) ? o.id : uuid();
    const wall = typeof o.wall === "string" ? o.wall : this.state.currentWall;
    const saved = ownField(this.state.tileNames, o.cwd);
    const named = typeof saved === "string" ? saved : undefined;
    const title = o.title ?? named;
    const userNamed = o.userNamed ?? named !== undefined;

    const tile = this.createTile({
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
    this.tiles.push(tile);
    wallEl().append(tile.el);
    this.remember(o.cwd);
    if (!o.isShell && !this.state.onboarded) {
      this.state.onboarded = true;
      this.save();
    }
    if (wall !== this.state.currentWall && !this.restoring) this.showWall(wall);

    await registerIds(this);
    this.relayout();
    await tile.start().catch((e) => this.log(`start ${id.slice(0, 8)} failed: ${String(e)}`));
    this.running.delete(id);

    this.saveOpenTiles();
    this.empty.render();
    // Closed while it was starting: it must not become the focused tile.
    if (this.tiles.includes(tile)) takeFocus(this, tile, true);
    this.tilesChanged.fire("opened");
    return tile;
  },

  async close(this: App, tile: AppTile, ask = true): Promise<void> {
    if (ask && tile.status !== "exited") {
      const text = tile.isShell
        ? "The shell and anything running in it will end."
        : "Claude Code in this tile will end. The conversation stays on disk and can be continued from History.";
      if (!(await confirm(`Close "${tile.title}"?`, text, "Close tile"))) return;
    }
    const i = this.tiles.indexOf(tile);
    // Already gone (closed twice, or restarted while the question was open).
    if (i < 0) return;
    const shownAt = this.visible().indexOf(tile);
    const hadKeyboard = this.focused === tile || this.focused === null;
    this.recordClosed(tile);
    tile.kill();
    tile.el.remove();
    this.tiles.splice(i, 1);
    this.layout.letGo(tile);
    if (hadKeyboard && shownAt >= 0) focusAfterClose(this, shownAt);
    await registerIds(this);
    this.saveOpenTiles();
    this.relayout();
    this.empty.render();
    this.tilesChanged.fire("closed");
  },

  async restart(this: App, tile: AppTile, resume: boolean, inPlace = false): Promise<void> {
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
    const kept = inPlace && this.focused !== tile ? this.focused : null;
    const keptSeen = this.focusSeen;
    const at = this.tiles.indexOf(tile);
    tile.kill();
    tile.el.remove();
    if (at >= 0) this.tiles.splice(at, 1);
    this.layout.letGo(tile);

    const fresh = await this.open(options);
    if (kept && this.tiles.includes(kept)) takeFocus(this, kept, keptSeen);
    const end = this.tiles.indexOf(fresh);
    if (at >= 0 && end >= 0) {
      this.tiles.splice(end, 1);
      this.tiles.splice(Math.min(at, this.tiles.length), 0, fresh);
      this.reorderDom();
      // The saved list was written with the new tile at the end; it comes back in its place.
      this.saveOpenTiles();
    }
  },

  reorderDom(this: App): void {
    const wall = wallEl();
    // Moving an element takes the keyboard from the terminal inside it; give it back.
    const active = document.activeElement;
    for (const t of this.tiles) wall.append(t.el);
    if (active instanceof HTMLElement && active !== document.activeElement && active.isConnected) {
      active.focus({ preventScroll: true });
    }
    this.relayout();
  },

  async restore(this: App): Promise<void> {
    const saved: OpenTile[] = [];
    for (const raw of this.state.openTiles as unknown[]) {
      const e = savedTile(raw);
      if (e) saved.push(e);
      else this.log(`reopen: saved tile unreadable, dropped: ${JSON.stringify(raw)}`);
    }
    saved.sort((a, b) => a.order - b.order);
    // Into the history, so that it can still be opened from there.
    const keep = (e: OpenTile) => this.state.closed.unshift({ ...e, closedAt: now() });
    const gone: string[] = [];
    for (const e of saved) {
      // A running session is taken over wherever its folder has gone.
      const running = this.running.has(e.tileId);
      if (!running && (e.cwd === "" || !(await folderExists(e.cwd)))) {
        this.log(`reopen: folder missing, kept in history: ${e.cwd}`);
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
        this.log(`reopen failed, kept in history: ${e.cwd}: ${String(err)}`);
        if (!this.tiles.some((t) => t.id === e.tileId)) keep(e);
      }
    }
    // What no saved tile took over can no longer be seen or reached: it ends.
    if (this.running.size > 0) {
      for (const id of this.running) {
        this.log(`reopen: running session of no saved tile ended: ${id}`);
        ipc.ptyKill(id).catch(() => null);
      }
      this.running.clear();
      await registerIds(this);
    }
    this.restoring = false;
    this.saveOpenTiles();
    if (gone.length > 0) alert(...missingFoldersNotice(gone));
  },

  saveOpenTiles(this: App): void {
    if (this.restoring) return;
    this.state.openTiles = this.tiles.filter((t) => t.status !== "exited").map((t, i) => openTileOf(t, i));
    this.save();
  },

  recordClosed(this: App, tile: AppTile): void {
    const entry: ClosedTile = { ...openTileOf(tile, 0), closedAt: now() };
    this.state.closed = [entry, ...this.state.closed].slice(0, MAX_CLOSED);
    this.save();
  },

  remember(this: App, cwd: string): void {
    this.state.recents = [cwd, ...this.state.recents.filter((r) => r !== cwd)].slice(0, MAX_RECENTS);
    this.save();
  },

  async renameTile(this: App, tile: AppTile): Promise<void> {
    const text = await askText("Rename tile", "Name", tile.title);
    if (text !== null) tile.rename(text);
    tile.focus();
  },

  onChange(this: App, tile: AppTile): void {
    this.updateCounts();
    if ((tile === this.focused && this.focusSeen) || tile === this.zoomed) tile.markSeen();
    this.tilesChanged.fire("changed");
  },

  onSessionId(this: App): void {
    this.saveOpenTiles();
  },

  onTitle(this: App, tile: AppTile): void {
    if (tile.userNamed && !samePath(tile.cwd, this.homeDir)) setField(this.state.tileNames, tile.cwd, tile.title);
    else if (!tile.pinnedTitle) delete this.state.tileNames[tile.cwd];
    this.saveOpenTiles();
    this.tilesChanged.fire("titled");
  },

  // The saved conversation is gone: the same tile starts a fresh one, under its id, in its place.
  onResumeFailed(this: App, tile: AppTile): void {
    void this.restart(tile, false, true);
  },

  onClose(this: App, tile: AppTile): void {
    void this.close(tile);
  },

  onZoom(this: App, tile: AppTile): void {
    this.toggleZoom(tile);
  },

  onRename(this: App, tile: AppTile): void {
    void this.renameTile(tile);
  },
});
