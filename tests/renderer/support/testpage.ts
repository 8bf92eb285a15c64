// Test support for the wall's areas under jsdom: the page's frame, a stand-in shell that
// records every call, an App with stand-ins for other areas' members, and small tiles.

import { vi } from "vitest";
import { dismiss, onSheetClosed } from "../../../src/renderer/sheets";
import { App, type AppTile } from "../../../src/renderer/app/app";
import { mergeState } from "../../../src/renderer/app/state";
import type { RemoteWall } from "../../../src/renderer/app/remote";
import type { Pairing } from "../../../src/renderer/app/remote_pairing";
import type { History } from "../../../src/renderer/app/history";
import type { Picker } from "../../../src/renderer/app/picker";

export const FRAME =
  `<header id="bar"><div class="brand"></div><nav id="walls"></nav><div class="bar-right">` +
  `<label class="toggle"><input type="checkbox" id="aiTitles" checked><span>AI titles</span></label>` +
  `<button id="btnNew" class="btn">+ New tile</button><button id="btnSettings" class="btn ghost">Settings</button>` +
  `</div></header><main id="wall"></main><div id="veil" hidden></div><div id="sheet" hidden><div id="sheetBox"></div></div>`;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

/** A service answer: a value, or a rejection with `{ $error }`. */
export type Answer = unknown | { $error: string };

const bound: [EventTarget, string, EventListenerOrEventListenerObject, boolean | AddEventListenerOptions | undefined][] = [];

/** Puts the frame into the document and a recording shell behind `window.__zelkwall`. */
export function setupPage(answers: Record<string, Answer> = {}): Call[] {
  document.body.innerHTML = FRAME;
  document.documentElement.removeAttribute("data-theme");
  const calls: Call[] = [];
  window.__zelkwall = {
    invoke: async (cmd, args) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const a = Object.hasOwn(answers, cmd) ? answers[cmd] : null;
      if (a !== null && typeof a === "object" && Object.hasOwn(a, "$error")) throw (a as { $error: string }).$error;
      return a;
    },
  };
  // Listeners the areas put on the document and window go away after each test.
  for (const target of [document, window] as EventTarget[]) {
    const orig = target.addEventListener.bind(target);
    vi.spyOn(target, "addEventListener").mockImplementation((type, l, o) => {
      if (l) bound.push([target, type, l, o]);
      orig(type, l, o);
    });
  }
  return calls;
}

export function teardownPage(): void {
  onSheetClosed(null);
  dismiss();
  for (const [t, type, l, o] of bound.splice(0)) t.removeEventListener(type, l, o);
  vi.restoreAllMocks();
  delete window.__zelkwall;
}

/** The other areas' members that `makeApp` stands in for (`renderRemote`: the pairing box, `openHistory`, `openPicker`: those sheets; `installClaude`, `loginClaude`: the setup's steps). */
type Stubbed =
  | "visible"
  | "relayout"
  | "focus"
  | "toggleZoom"
  | "showWall"
  | "newWall"
  | "cycleWall"
  | "moveTileToWall"
  | "renameTile"
  | "close"
  | "openPicker"
  | "openHistory"
  | "installClaude"
  | "loginClaude"
  | "renderRemote";
export type PeerStubs = { [K in Stubbed]: ReturnType<typeof vi.fn> };

/** An App over a merged record, with recording stand-ins for the other areas' members. */
export function makeApp(saved: Record<string, unknown> = {}, tiles: AppTile[] = []): { app: App; peers: PeerStubs } {
  const app = new App();
  app.state = mergeState(saved);
  app.tiles = tiles;
  const peers = {
    relayout: vi.fn(),
    focus: vi.fn((t: AppTile, seen = true) => {
      app.focused = t;
      app.focusSeen = seen;
    }),
    toggleZoom: vi.fn(),
    showWall: vi.fn(),
    newWall: vi.fn(),
    cycleWall: vi.fn(),
    moveTileToWall: vi.fn(),
    renameTile: vi.fn(),
    close: vi.fn(),
    openPicker: vi.fn(),
    openHistory: vi.fn(),
    installClaude: vi.fn(),
    loginClaude: vi.fn(),
    renderRemote: vi.fn(),
    visible: vi.fn(() => app.tiles.filter((t) => t.wall === app.state.currentWall)),
  } satisfies PeerStubs;
  const { renderRemote, openHistory, openPicker, installClaude, loginClaude, ...members } = peers;
  Object.assign(app, members);
  // the areas that are objects of their own
  app.pairing = { render: renderRemote } as unknown as Pairing;
  app.history = { open: openHistory } as unknown as History;
  app.picker = { open: openPicker } as unknown as Picker;
  Object.assign(app.agent, { install: installClaude, login: loginClaude });
  return { app, peers };
}

/** The remote link's view of an App, its log lines going to `log`. */
export function remoteWall(app: App, log: (line: string) => void): RemoteWall {
  return {
    get state() {
      return app.state;
    },
    get tiles() {
      return app.tiles;
    },
    get version() {
      return app.version;
    },
    tilesChanged: app.tilesChanged,
    log,
    save: () => app.save(),
    wakeTimers: () => undefined,
  };
}

/** A stand-in tile: the fields these areas read, a real element and a terminal's options. */
export type FakeTile = AppTile & { term: { options: Record<string, unknown> } };

export function makeTile(id: string, fields: Record<string, unknown> = {}): FakeTile {
  const el = document.createElement("div");
  el.className = "tile";
  el.innerHTML = `<div class="tile-head"><span class="tile-title">${id}</span></div><div class="tile-body"><textarea></textarea></div>`;
  document.getElementById("wall")?.appendChild(el);
  return {
    id,
    wall: "",
    title: `title ${id}`,
    status: "idle",
    pinnedTitle: false,
    metrics: [],
    feed: null,
    el,
    term: { options: {} },
    send: vi.fn(),
    focus: vi.fn(() => el.querySelector("textarea")?.focus()),
    data: () => {},
    exited: () => {},
    ...fields,
  } as unknown as FakeTile;
}

/** Settles pending promise callbacks. */
export async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve();
}
