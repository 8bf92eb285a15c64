// Test support for the wall's areas (jsdom): the page's frame, a stand-in shell that
// records every call, and a light tile with the members the wall uses, named and titled
// by the real tile's code. Tests only.

import { App, mergeState, type AppTile } from "../../../src/renderer/app/index";
import { namingOf, type TileOptions, type TileStatus } from "../../../src/renderer/tile";

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export class FakeTile {
  id: string;
  cwd: string;
  name: string;
  isShell: boolean;
  wall: string;
  title: string;
  pinnedTitle: boolean;
  userNamed: boolean;
  lastPrompt: string | null;
  claudeSessionId: string | null = null;
  status: TileStatus;
  finished = false;
  el: HTMLElement;
  options: TileOptions;
  fontSize = 0;
  killed = false;
  started = false;
  focused = 0;
  received: string[] = [];
  exitCode: number | null | undefined;
  renamedTo: string | null = null;

  // As the real tile: a seen "done" tile reports its change back to the wall.
  constructor(
    o: TileOptions,
    private readonly log: Call[],
    private readonly host?: { onChange(t: AppTile): void },
  ) {
    this.options = o;
    this.id = o.id;
    this.cwd = o.cwd;
    this.isShell = o.isShell;
    this.wall = o.wall;
    ({ name: this.name, title: this.title, pinnedTitle: this.pinnedTitle, userNamed: this.userNamed, status: this.status } = namingOf(o));
    this.lastPrompt = o.lastPrompt ?? null;
    this.el = document.createElement("section");
    this.el.className = "tile";
    this.el.dataset.id = o.id;
  }

  data(chunk: string): void {
    this.received.push(chunk);
  }
  exited(code: number | null): void {
    this.exitCode = code;
    this.status = "exited";
  }
  async start(): Promise<void> {
    this.log.push({ cmd: "(start)", args: { id: this.id } });
    this.started = true;
  }
  kill(): void {
    this.log.push({ cmd: "(kill)", args: { id: this.id } });
    this.killed = true;
  }
  layout(fontSize: number): void {
    this.fontSize = fontSize;
  }
  renderStrips(): void {}
  markSeen(): void {
    if (!this.finished) return;
    this.finished = false;
    this.host?.onChange(asTile(this));
  }
  focus(): void {
    this.focused++;
  }
  rename(title: string): void {
    this.renamedTo = title;
    this.title = title;
  }
}

export const FRAME = `
<header id="bar"><nav id="walls"></nav><div class="bar-right"><span id="counts" class="counts"></span></div></header>
<main id="wall"></main>
<div id="veil" hidden></div>
<div id="sheet" hidden><div id="sheetBox"></div></div>`;

export interface Wall {
  app: App;
  calls: Call[];
  tiles: () => FakeTile[];
  /** Folders that the stand-in `run_shell` reports as present. */
  folders: Set<string>;
  cmds: () => string[];
}

/** Makes a tile in a test's own way, `make` being the usual one. */
export type WrapTile = (o: TileOptions, make: (o: TileOptions) => AppTile) => AppTile;

/**
 * A booted-enough App on the page frame: a saved record, a stand-in shell (answers in
 * `answers`, a function answer gets the arguments) and tiles made as `FakeTile`s (through
 * `wrap`, when given).
 */
export function makeWall(saved: Record<string, unknown> = {}, answers: Record<string, unknown> = {}, wrap?: WrapTile): Wall {
  document.body.innerHTML = FRAME;
  const calls: Call[] = [];
  const folders = new Set<string>();
  window.__zelkwall = {
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (cmd === "run_shell") {
        const line = String(args.line);
        const ok = [...folders].some((f) => line.includes(`'${f}'`));
        return { code: ok ? 0 : 1, out: ok ? "ok\n" : "", timed_out: false };
      }
      const a = answers[cmd];
      if (typeof a === "function") return a(args);
      return a ?? null;
    },
  };
  const made: FakeTile[] = [];
  const make = (o: TileOptions, host: App) => {
    const t = new FakeTile(o, calls, host);
    made.push(t);
    return t as unknown as AppTile;
  };
  const app: App = new App({ createTile: (o) => (wrap ? wrap(o, (x) => make(x, app)) : make(o, app)) });
  app.state = mergeState(saved);
  app.homeDir = "/home/u";
  app.claudePath = "/usr/bin/claude";
  return { app, calls, tiles: () => made, folders, cmds: () => calls.map((c) => c.cmd) };
}

export const shell = (cwd: string, more: Record<string, unknown> = {}) => ({
  cwd,
  name: cwd.split("/").pop() ?? cwd,
  isShell: true,
  ...more,
});
export const claude = (cwd: string, more: Record<string, unknown> = {}) => ({
  cwd,
  name: cwd.split("/").pop() ?? cwd,
  isShell: false,
  ...more,
});

/** Lets pending promise callbacks run. */
export const settle = () => new Promise((r) => setTimeout(r, 0));

/** A stand-in where the wall takes a tile. */
export const asTile = (f: FakeTile): AppTile => f as unknown as AppTile;
