// Tabs (walls): Main is the empty name and always first; the user's tabs follow in bar
// order. Each tab button shows how many of its tiles wait and how many are done.

import { mod } from "../ipc";
import { askText, dismiss, isOpen, present } from "../sheets";
import { App, extendApp, type AppTile } from "./app";
import { $ } from "./page";
import { isDone } from "./layout";

declare module "./app" {
  interface App {
    renderWalls(): void;
    showWall(name: string): void;
    newWall(): Promise<void>;
    wallMenu(name: string): void;
    moveTileToWall(tile: AppTile): void;
    cycleWall(d: number): void;
  }
}

/** Every tab: Main ("") first, then the user's tabs. */
export function allWalls(walls: readonly string[]): string[] {
  return ["", ...walls];
}

/** The tab `d` steps from `current`, wrapping; a current tab not in the list counts as -1. */
export function cycleTarget(walls: readonly string[], current: string, d: number): string {
  const all = allWalls(walls);
  const i = all.indexOf(current);
  const len = all.length;
  return all[(((i + d) % len) + len) % len] as string;
}

// The tile last focused on each tab, to take the keyboard again when its tab comes back.
const lastFocused = new WeakMap<App, Map<string, AppTile>>();

function remembered(app: App): Map<string, AppTile> {
  let m = lastFocused.get(app);
  if (!m) lastFocused.set(app, (m = new Map()));
  return m;
}

// After a tab switch the keyboard belongs to a tile of the shown tab (the focused one if
// it is there, else the one last focused there, else the first) or to none, never to a
// terminal out of sight. Behind an open sheet only the mark moves; the sheet's closing
// hands the keyboard over.
function focusShownTab(app: App): void {
  const shown = app.visible();
  let last = remembered(app).get(app.state.currentWall);
  if (last && !shown.includes(last)) {
    remembered(app).delete(app.state.currentWall);
    last = undefined;
  }
  const pick =
    (app.focused && shown.includes(app.focused) ? app.focused : null) ??
    last ??
    shown[0] ??
    null;
  // The keyboard goes along with the tab; a "done" mark stays until the user picks the tile.
  const seen = pick === app.focused && app.focusSeen;
  if (pick && !isOpen()) {
    app.focus(pick, seen);
    return;
  }
  app.layout.markFocus(pick, seen);
  if (!pick) {
    const active = document.activeElement;
    if (active instanceof HTMLElement && active.closest(".tile")) active.blur();
  }
}

const wallLabel = (name: string) => (name === "" ? "Main" : name);

function listButton(label: string, small?: string): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = label;
  if (small !== undefined) {
    const s = document.createElement("small");
    s.textContent = small;
    b.append(s);
  }
  return b;
}

function sheetList(box: HTMLElement): HTMLElement {
  const list = document.createElement("div");
  list.className = "list";
  box.append(list);
  return list;
}

extendApp({
  renderWalls(this: App): void {
    const bar = $("#walls");
    if (!bar) return;
    const buttons: HTMLElement[] = [];
    for (const name of allWalls(this.state.walls)) {
      const b = document.createElement("button");
      b.type = "button";
      b.dataset.wall = name;
      if (name === this.state.currentWall) b.className = "on";
      b.setAttribute("role", "tab");
      b.setAttribute("aria-selected", String(name === this.state.currentWall));
      b.append(wallLabel(name));
      const mine = this.tiles.filter((t) => t.wall === name);
      const waiting = mine.filter((t) => t.status === "waiting").length;
      const done = mine.filter(isDone).length;
      if (waiting > 0) {
        const n = document.createElement("b");
        n.textContent = String(waiting);
        b.append(" ", n);
      }
      if (done > 0) {
        const s = document.createElement("span");
        s.className = "done";
        s.textContent = `\u2713${done}`;
        b.append(" ", s);
      }
      b.addEventListener("click", () => this.showWall(name));
      b.addEventListener("contextmenu", (e) => {
        e.preventDefault();
        if (name !== "") this.wallMenu(name);
      });
      buttons.push(b);
    }
    const plus = document.createElement("button");
    plus.type = "button";
    plus.className = "plus";
    plus.textContent = "+";
    plus.title = `New tab (${mod}+T)`;
    plus.setAttribute("aria-label", "New tab");
    plus.addEventListener("click", () => void this.newWall());
    buttons.push(plus);
    bar.setAttribute("role", "tablist");
    bar.setAttribute("aria-label", "Tabs");
    bar.replaceChildren(...buttons);
  },

  showWall(this: App, name: string): void {
    if (this.zoomed) this.toggleZoom(null);
    const from = this.state.currentWall;
    if (this.focused && this.focused.wall === from) remembered(this).set(from, this.focused);
    this.state.currentWall = name;
    this.save();
    this.relayout();
    this.empty.render();
    this.renderWalls();
    focusShownTab(this);
  },

  async newWall(this: App): Promise<void> {
    const name = await askText("New tab", "Name");
    if (name === null || this.state.walls.includes(name)) return;
    this.state.walls.push(name);
    this.showWall(name);
  },

  wallMenu(this: App, name: string): void {
    const box = present(`Tab "${name}"`, "");
    const list = sheetList(box);
    const rename = listButton("Rename tab");
    const remove = listButton("Remove tab", "Its tiles move to Main. Nothing closes.");
    list.append(rename, remove);

    rename.addEventListener("click", async () => {
      dismiss();
      const to = await askText("Rename tab", "Name", name);
      if (to === null) return;
      this.state.walls = this.state.walls.map((w) => (w === name ? to : w));
      for (const t of this.tiles) if (t.wall === name) t.wall = to;
      if (this.state.currentWall === name) this.state.currentWall = to;
      this.saveOpenTiles();
      this.renderWalls();
    });

    remove.addEventListener("click", () => {
      dismiss();
      this.state.walls = this.state.walls.filter((w) => w !== name);
      for (const t of this.tiles) if (t.wall === name) t.wall = "";
      if (this.state.currentWall === name) this.state.currentWall = "";
      this.saveOpenTiles();
      this.showWall(this.state.currentWall);
    });
  },

  moveTileToWall(this: App, tile: AppTile): void {
    const box = present("Move to tab", "");
    const list = sheetList(box);
    for (const name of allWalls(this.state.walls)) {
      const b = listButton(wallLabel(name));
      b.addEventListener("click", () => {
        dismiss();
        tile.wall = name;
        this.saveOpenTiles();
        this.showWall(name);
      });
      list.append(b);
    }
  },

  cycleWall(this: App, d: number): void {
    this.showWall(cycleTarget(this.state.walls, this.state.currentWall, d));
  },
});
