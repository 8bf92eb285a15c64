// Tabs (walls): Main is the empty name and always first; the user's tabs follow in bar
// order. Each tab button shows how many of its tiles wait and how many are done.

import { mod } from "../ipc";
import { askText, dismiss, isOpen, present } from "../sheets";
import type { Tile } from "../tile";
import { $ } from "./page";
import { isDone } from "./layout";
import type { StateRecord } from "./state";

/** What the tabs read and act on. */
export interface TabsWall {
  readonly state: StateRecord;
  readonly tiles: readonly Tile[];
  readonly zoomed: Tile | null;
  readonly focused: Tile | null;
  readonly focusSeen: boolean;
  readonly layout: { markFocus(t: Tile | null, seen: boolean): void };
  readonly empty: { render(): void };
  visible(): Tile[];
  focus(t: Tile, seen?: boolean): void;
  toggleZoom(t: Tile | null): void;
  relayout(): void;
  save(): void;
  saveOpenTiles(): void;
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

// After a tab switch the keyboard belongs to a tile of the shown tab (the focused one if
// it is there, else the one last focused there, else the first) or to none, never to a
// terminal out of sight. Behind an open sheet only the mark moves; the sheet's closing
// hands the keyboard over.
function focusShownTab(app: TabsWall, remembered: Map<string, Tile>): void {
  const shown = app.visible();
  let last = remembered.get(app.state.currentWall);
  if (last && !shown.includes(last)) {
    remembered.delete(app.state.currentWall);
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

export class Tabs {
  // The tile last focused on each tab, to take the keyboard again when its tab comes back.
  private readonly remembered = new Map<string, Tile>();

  constructor(private readonly wall: TabsWall) {}

  /** The tab bar. */
  render(): void {
    const w = this.wall;
    const bar = $("#walls");
    if (!bar) return;
    const buttons: HTMLElement[] = [];
    for (const name of allWalls(w.state.walls)) {
      const b = document.createElement("button");
      b.type = "button";
      b.dataset.wall = name;
      if (name === w.state.currentWall) b.className = "on";
      b.setAttribute("role", "tab");
      b.setAttribute("aria-selected", String(name === w.state.currentWall));
      b.append(wallLabel(name));
      const mine = w.tiles.filter((t) => t.wall === name);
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
      b.addEventListener("click", () => this.show(name));
      b.addEventListener("contextmenu", (e) => {
        e.preventDefault();
        if (name !== "") this.menu(name);
      });
      buttons.push(b);
    }
    const plus = document.createElement("button");
    plus.type = "button";
    plus.className = "plus";
    plus.textContent = "+";
    plus.title = `New tab (${mod}+T)`;
    plus.setAttribute("aria-label", "New tab");
    plus.addEventListener("click", () => void this.add());
    buttons.push(plus);
    bar.setAttribute("role", "tablist");
    bar.setAttribute("aria-label", "Tabs");
    bar.replaceChildren(...buttons);
  }

  /** Shows a tab, ending any zoom; the keyboard goes to a tile of it. */
  show(name: string): void {
    const w = this.wall;
    if (w.zoomed) w.toggleZoom(null);
    const from = w.state.currentWall;
    if (w.focused && w.focused.wall === from) this.remembered.set(from, w.focused);
    w.state.currentWall = name;
    w.save();
    w.relayout();
    w.empty.render();
    this.render();
    focusShownTab(w, this.remembered);
  }

  /** Asks for a new tab's name and shows it. */
  async add(): Promise<void> {
    const w = this.wall;
    const name = await askText("New tab", "Name");
    if (name === null || w.state.walls.includes(name)) return;
    w.state.walls.push(name);
    this.show(name);
  }

  /** A tab's menu: rename it, or remove it. */
  menu(name: string): void {
    const w = this.wall;
    const box = present(`Tab "${name}"`, "");
    const list = sheetList(box);
    const rename = listButton("Rename tab");
    const remove = listButton("Remove tab", "Its tiles move to Main. Nothing closes.");
    list.append(rename, remove);

    rename.addEventListener("click", async () => {
      dismiss();
      const to = await askText("Rename tab", "Name", name);
      if (to === null) return;
      w.state.walls = w.state.walls.map((x) => (x === name ? to : x));
      for (const t of w.tiles) if (t.wall === name) t.wall = to;
      if (w.state.currentWall === name) w.state.currentWall = to;
      w.saveOpenTiles();
      this.render();
    });

    remove.addEventListener("click", () => {
      dismiss();
      w.state.walls = w.state.walls.filter((x) => x !== name);
      for (const t of w.tiles) if (t.wall === name) t.wall = "";
      if (w.state.currentWall === name) w.state.currentWall = "";
      w.saveOpenTiles();
      this.show(w.state.currentWall);
    });
  }

  /** The sheet that moves a tile to another tab. */
  moveTile(tile: Tile): void {
    const w = this.wall;
    const box = present("Move to tab", "");
    const list = sheetList(box);
    for (const name of allWalls(w.state.walls)) {
      const b = listButton(wallLabel(name));
      b.addEventListener("click", () => {
        dismiss();
        tile.wall = name;
        w.saveOpenTiles();
        this.show(name);
      });
      list.append(b);
    }
  }

  /** Shows the tab `d` steps away. */
  cycle(d: number): void {
    const w = this.wall;
    this.show(cycleTarget(w.state.walls, w.state.currentWall, d));
  }
}
