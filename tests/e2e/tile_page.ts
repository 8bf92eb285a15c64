// Test page: mounts Tiles with a stand-in host and a stand-in desktop shell, and keeps
// a record of every host command and callback. Bundled by tile_harness.mjs.

import { Terminal } from "@xterm/xterm";
import { setPalette, Tile, type TileHost, type TileOptions } from "../../src/renderer/tile";
import { loadTerminalView } from "../../src/renderer/tile/renderer";
import { recycleRows } from "../../src/renderer/lazy/rows";
import { standInSettings } from "../renderer/support/host_settings";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Reply = { value?: unknown; error?: string };

const stand = {
  calls: [] as Call[],
  events: [] as string[],
  replies: {} as Record<string, Reply>,
  delays: {} as Record<string, number>,
  which: { zsh: null, bash: "/usr/bin/bash", sh: "/bin/sh" } as Record<string, string | null>,
  restarts: [] as { id: string; resume: boolean }[],
  tiles: new Map<string, Tile>(),
};

window.__zelkwall = {
  invoke(cmd, args) {
    stand.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    if (cmd === "which") return Promise.resolve(stand.which[String(args.program)] ?? null);
    const r = stand.replies[cmd];
    const answer = () => (r?.error !== undefined ? Promise.reject(r.error) : Promise.resolve(r?.value ?? null));
    const ms = stand.delays[cmd];
    return ms ? new Promise((res) => setTimeout(res, ms)).then(answer) : answer();
  },
};

function makeHost(over: Partial<Record<string, unknown>>): TileHost {
  const note = (what: string) => (t: Tile) => stand.events.push(`${what} ${t.id}`);
  const host: TileHost = {
    ...standInSettings,
    // an agent that knows only these of the flags the wall looks for
    has: (flag) => ["--name", "--resume", "--permission-mode"].includes(flag),
    metricsFor: () => [],
    feedFor: () => null,
    log: (line) => stand.events.push(`log ${line}`),
    openUrl: (url) => stand.events.push(`open ${url}`),
    onChange: note("change"),
    onClose: note("close"),
    onZoom: note("zoom"),
    onRename: note("rename"),
    onResumeFailed: note("resumeFailed"),
    onStarted: note("started"),
    // the agent's side of the tile is not under test here
    onSessionId: () => {},
    onTitle: () => {},
    saveMetrics: () => {},
    saveFeed: () => {},
  };
  return Object.assign(host, over);
}

const wall = document.getElementById("wall")!;
wall.addEventListener("tile:restart", (e) => {
  const d = (e as CustomEvent<{ tile: Tile; resume: boolean }>).detail;
  stand.restarts.push({ id: d.tile.id, resume: d.resume });
});

// Makes a tile, puts it on the wall and (unless told not to) starts it.
async function mount(o: Partial<TileOptions> & { id: string }, over: Record<string, unknown> = {}, startIt = true) {
  const opts: TileOptions = { cwd: "/work/api", name: "api", isShell: false, wall: "", ...o };
  await loadTerminalView();
  const tile = new Tile(opts, makeHost(over));
  stand.tiles.set(tile.id, tile);
  wall.append(tile.el);
  if (startIt) await tile.start();
  return tile.id;
}

// Resolves once the view has parsed everything written so far.
function flush(id: string): Promise<void> {
  return new Promise((r) => stand.tiles.get(id)!.term.write("", r));
}

const tile = (id: string) => stand.tiles.get(id)!;

Object.assign(window, { stand, mount, flush, tile, Terminal, setPalette, recycleRows });
