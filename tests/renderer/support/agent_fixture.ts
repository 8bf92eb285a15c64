// Test support (jsdom): real Tiles on a stand-in desktop shell and a host that records
// every callback. Tests only.

import { Tile, type TileHost, type TileOptions } from "../../../src/renderer/tile/index";
import type { Feed, Metric } from "../../../src/renderer/tile/host";
import { loadTerminal } from "../../../src/renderer/lazy";
import { standInSettings } from "./host_settings";

// Tiles are made synchronously; the page loads the terminal library before its first one.
await loadTerminal();

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export type Answer = (args: Record<string, unknown>) => unknown;

/** The shell bridge: records calls; `answers` by command name (a thrown error rejects). */
export function standIn(answers: Record<string, Answer> = {}): Call[] {
  const calls: Call[] = [];
  window.__zelkwall = {
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const a = answers[cmd];
      return a ? a(args ?? {}) : null;
    },
  };
  return calls;
}

export interface Recorder {
  events: string[];
  logs: string[];
  savedMetrics: Metric[][];
  savedFeeds: (Feed | null)[];
}

export function recordingHost(over: Partial<TileHost> = {}): TileHost & { rec: Recorder } {
  const rec: Recorder = { events: [], logs: [], savedMetrics: [], savedFeeds: [] };
  const note = (what: string) => (t: Tile) => rec.events.push(`${what} ${t.id.slice(0, 8)}`);
  const host: TileHost & { rec: Recorder } = {
    rec,
    ...standInSettings,
    has: () => true,
    metricsFor: () => [],
    feedFor: () => null,
    log: (line) => rec.logs.push(line),
    openUrl: (url) => rec.events.push(`open ${url}`),
    onChange: note("change"),
    onClose: note("close"),
    onZoom: note("zoom"),
    onRename: note("rename"),
    onResumeFailed: note("resumeFailed"),
    onSessionId: note("sessionId"),
    onTitle: note("title"),
    saveMetrics: (_cwd, list) => rec.savedMetrics.push(JSON.parse(JSON.stringify(list))),
    saveFeed: (_cwd, feed) => rec.savedFeeds.push(JSON.parse(JSON.stringify(feed))),
    // the wall starts the refresh here; tests of the tile start it themselves
    onStarted: () => {},
  };
  return Object.assign(host, over);
}

/** The terminal view asks for media queries; jsdom has none. */
export function mediaQueries(): void {
  window.matchMedia ??= (() => ({
    matches: false,
    addListener() {},
    removeListener() {},
    addEventListener() {},
    removeEventListener() {},
  })) as unknown as typeof window.matchMedia;
}

let n = 0;
export function makeTile(o: Partial<TileOptions> = {}, host: TileHost = recordingHost()): Tile {
  mediaQueries();
  n++;
  const id = o.id ?? `${String(n).padStart(8, "0")}-0000-4000-8000-000000000000`;
  const t = new Tile({ id, cwd: "/home/ana/shop", name: "shop", isShell: false, wall: "", ...o }, host);
  document.body.append(t.el);
  return t;
}

/** Lets pending promise callbacks run. */
export const settle = () => new Promise((r) => setTimeout(r, 0));
