// @vitest-environment jsdom
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { App, boot, type AppTile } from "./index";
import { tempPlaceText } from "./boot";
import { folderName } from "./folders";
import { confirm, isOpen } from "../sheets";

type Answers = Record<string, unknown>;
let order: string[];
let calls: { cmd: string; args: Record<string, unknown> }[];
let emit: (event: string, payload: unknown) => void;

function host(answers: Answers = {}) {
  const all: Answers = {
    state_get: {},
    home_dir: "/home/u",
    app_version: "2.0.0",
    hook_port: 7791,
    exe_location: { path: "/opt/z", warn: false },
    launch_open: [[], []],
    ...answers,
  };
  const bridge = {
    invoke: async (cmd: string, args: Record<string, unknown>) => {
      calls.push({ cmd, args });
      order.push(cmd === "plugin:event|listen" ? `listen ${args.event as string}` : cmd);
      const a = all[cmd];
      if (a instanceof Error) throw a.message;
      return a ?? null;
    },
    emit: undefined as ((e: string, p: unknown) => void) | undefined,
  };
  window.__zelkwall = bridge;
  emit = (e, p) => bridge.emit?.(e, p);
}

// Every later area's member, recording when the boot calls it.
function withAreas(app: App, extra: Record<string, unknown> = {}) {
  const rec =
    (name: string, result?: unknown) =>
    (...args: unknown[]) => {
      order.push(args.length > 0 ? `${name} ${JSON.stringify(args)}` : name);
      return result;
    };
  const members: Record<string, unknown> = {
    hook: rec("hook"),
    bindDesktop: rec("bindDesktop", Promise.resolve()),
    relayout: rec("relayout"),
    restart: rec("restart", Promise.resolve()),
    probeClaude: rec("probeClaude", Promise.resolve()),
    open: rec("open", Promise.resolve()),
    restore: (...a: unknown[]) => {
      order.push(`restore restoring=${app.restoring}`);
      void a;
      return Promise.resolve();
    },
    renderWalls: rec("renderWalls"),
    renderEmpty: rec("renderEmpty"),
    tickTitles: rec("tickTitles"),
    probeSetup: rec("probeSetup"),
    applyTheme: rec("applyTheme"),
    bindUi: rec("bindUi"),
    checkUpdates: rec("checkUpdates"),
    tickRemote: rec("tickRemote"),
    fastTick: rec("fastTick"),
    ensureLink: rec("ensureLink"),
    ...extra,
  };
  for (const [name, fn] of Object.entries(members)) {
    const [area, member] = AREA_MEMBERS[name] ?? [null, name];
    Object.assign(area === null ? app : (app[area] as object), { [member]: fn });
  }
  return app;
}

// The members that areas of their own have, by the name the boot's order records.
const AREA_MEMBERS: Record<string, ["theme" | "keys" | "updates" | "titles" | "empty" | "hooks" | "desktop" | "agent" | "remote", string]> = {
  applyTheme: ["theme", "apply"],
  probeClaude: ["agent", "probeClaude"],
  probeSetup: ["agent", "probe"],
  hook: ["hooks", "route"],
  bindDesktop: ["desktop", "bind"],
  renderEmpty: ["empty", "render"],
  tickTitles: ["titles", "tick"],
  bindUi: ["keys", "bind"],
  checkUpdates: ["updates", "check"],
  tickRemote: ["remote", "tick"],
  fastTick: ["remote", "fastTick"],
  ensureLink: ["remote", "ensureLink"],
};

beforeEach(() => {
  order = [];
  calls = [];
  const html = readFileSync(resolve(process.cwd(), "src/renderer/index.html"), "utf8");
  document.documentElement.innerHTML = html.replace(/^[\s\S]*?<html[^>]*>/, "").replace(/<\/html>\s*$/, "");
  document.querySelectorAll("script").forEach((s) => s.remove());
});
afterEach(() => {
  vi.useRealTimers();
});

const settle = async () => {
  for (let i = 0; i < 50; i++) await Promise.resolve();
};

describe("boot", () => {
  it("runs every step in order, each host call awaited, and restores with restoring set", async () => {
    host({ state_get: { openAtLogin: true } });
    const app = withAreas(new App());
    await boot(app);
    expect(order).toEqual([
      "state_get",
      "home_dir",
      "app_version",
      "hook_port",
      "applyTheme",
      "log_line",
      "term_renderer",
      "listen pty:data",
      "listen pty:exit",
      "listen hook:event",
      "listen pty:replay",
      "listen state:save",
      "bindUi",
      "bindDesktop",
      "exe_location",
      "probeClaude",
      "launch_open",
      "pty_sessions",
      "restore restoring=true",
      "renderWalls",
      "relayout",
      "renderEmpty",
      "ensureLink",
      "probeSetup",
      "checkUpdates [false]",
      "plugin:autostart|enable",
    ]);
    expect(app.restoring).toBe(false);
    expect([app.homeDir, app.version, app.port]).toEqual(["/home/u", "2.0.0", 7791]);
    expect(calls.find((c) => c.cmd === "log_line")!.args.line).toBe(`launch Zelkwall 2.0.0 on ${navigator.userAgent}`);
  });

  it("boots to the end on a record of the wrong shape, one log line per field that took its default", async () => {
    host({ state_get: { walls: 5, currentWall: null, recents: {}, closed: null, openAtLogin: true } });
    const app = withAreas(new App());
    await boot(app);
    expect(order.at(-1)).toBe("plugin:autostart|enable");
    expect([app.state.walls, app.state.currentWall, app.state.recents, app.state.closed]).toEqual([[], "", [], []]);
    const lines = calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line);
    expect(lines.filter((l) => String(l).startsWith("state: "))).toEqual([
      "state: saved walls is not of its type, default used",
      "state: saved currentWall is not of its type, default used",
      "state: saved recents is not of its type, default used",
    ]);
  });

  it("opens the launch folders instead of restoring, Claude tiles first", async () => {
    host({ launch_open: [["/w/a/", "C:\\src\\b"], ["/w/sh"]], state_get: { openAtLogin: false } });
    await boot(withAreas(new App()));
    const opens = order.filter((o) => o.startsWith("open") || o.startsWith("restore"));
    expect(opens).toEqual([
      'open [{"cwd":"/w/a/","name":"a","isShell":false}]',
      'open [{"cwd":"C:\\\\src\\\\b","name":"b","isShell":false}]',
      'open [{"cwd":"/w/sh","name":"sh","isShell":true}]',
    ]);
    expect(order).not.toContain("plugin:autostart|enable");
  });

  it("restores the saved tiles instead of opening the launch folders when sessions still run", async () => {
    host({ launch_open: [["/w/a/"], []], pty_sessions: ["t1", 7, "t2"] });
    const app = withAreas(new App());
    await boot(app);
    expect(order.filter((o) => o.startsWith("open") || o.startsWith("restore"))).toEqual(["restore restoring=true"]);
    expect([...app.running]).toEqual(["t1", "t2"]);
  });

  it("routes session events to the tile with that id and drops the rest", async () => {
    host();
    const app = withAreas(new App());
    await boot(app);
    const got: string[] = [];
    const tile = (id: string) =>
      ({
        id,
        data: (d: string) => got.push(`${id} data ${d}`),
        exited: (c: number | null) => got.push(`${id} exit ${c}`),
        replayed: (d: string, e: boolean) => got.push(`${id} replay ${d} ${e}`),
      }) as unknown as AppTile;
    app.tiles.push(tile("a"), tile("b"));
    emit("pty:data", { id: "b", data: "hi" });
    emit("pty:data", { id: "gone", data: "lost" });
    emit("pty:exit", { id: "a", code: null });
    emit("hook:event", { route: "hook", tile: "a", event: "Stop", body: {} });
    expect(got).toEqual(["b data hi", "a exit null"]);
    emit("pty:replay", { id: "b", data: "screen", ended: false });
    emit("pty:replay", { id: "gone", data: "lost", ended: true });
    expect(got.at(-1)).toBe("b replay screen false");
    expect(order.at(-1)).toBe('hook [{"route":"hook","tile":"a","event":"Stop","body":{}}]');

    const t = app.tiles[0]!;
    document.querySelector("#wall")!.dispatchEvent(new CustomEvent("tile:restart", { detail: { tile: t, resume: true } }));
    expect(order.at(-1)).toBe(`restart ${JSON.stringify([t, true])}`);
  });

  it("runs each kind of periodic work at its own pace, only while it can have something to do", async () => {
    vi.useFakeTimers();
    const count = (n: string) => order.filter((o) => o.startsWith(n)).length;
    const names = ["tickTitles", "tickRemote", "fastTick", "probeSetup", "checkUpdates"];
    // An unpaired wall of shell tiles whose agent is not installed: only the setup probe.
    host();
    const idle = withAreas(new App());
    await boot(idle);
    order = [];
    vi.advanceTimersByTime(6000);
    expect(names.map(count)).toEqual([0, 0, 0, 2, 0]);
    vi.advanceTimersByTime(86_400_000 - 6000);
    expect(count("checkUpdates")).toBe(1);
    expect(order.filter((o) => o.startsWith("checkUpdates"))[0]).toBe("checkUpdates [false]");
    vi.clearAllTimers();

    // Paired, the agent ready, an agent tile on the wall and a phone listening: all of it.
    host({ state_get: { remoteToken: "tok", remoteKey: "key", remoteDeviceId: "dev" } });
    const busy = withAreas(new App());
    await boot(busy);
    busy.claudePath = "/bin/claude";
    busy.tiles.push({ isShell: false } as AppTile);
    Object.defineProperty(busy.remote.link, "joined", { get: () => true });
    busy.remote.link.phones = 1;
    busy.agent.setStage("ready");
    order = [];
    vi.advanceTimersByTime(6000);
    expect(names.map(count)).toEqual([1, 3, 12, 0, 0]);

    // The phone goes, then the pairing: the socket tick, then the push tick, stop.
    busy.remote.link.phones = 0;
    busy.wakeTimers();
    order = [];
    vi.advanceTimersByTime(6000);
    expect(names.map(count)).toEqual([1, 3, 0, 0, 0]);
    busy.state.remoteToken = "";
    busy.save();
    order = [];
    vi.advanceTimersByTime(6000);
    expect(names.map(count)).toEqual([1, 0, 0, 0, 0]);
  });

  it("holds the setup probe while the page is hidden and probes at once when it shows", async () => {
    vi.useFakeTimers();
    host();
    let probes = 0;
    const app = withAreas(new App(), { probeSetup: () => probes++ });
    await boot(app);
    let hidden = true;
    const visibility = vi.spyOn(document, "visibilityState", "get").mockImplementation(() => (hidden ? "hidden" : "visible"));
    document.dispatchEvent(new Event("visibilitychange"));
    probes = 0;
    vi.advanceTimersByTime(9000);
    expect(probes).toBe(0);
    hidden = false;
    document.dispatchEvent(new Event("visibilitychange"));
    expect(probes).toBe(1);
    vi.advanceTimersByTime(3000);
    expect(probes).toBe(2);
    visibility.mockRestore();
  });

  it("keeps ticking when a tick fails", async () => {
    vi.useFakeTimers();
    host({ state_get: { remoteToken: "tok" } });
    let n = 0;
    const app = withAreas(new App(), {
      probeSetup: () => {
        n++;
        throw new Error("boom");
      },
      tickRemote: () => Promise.reject(new Error("later boom")),
    });
    const err = vi.spyOn(console, "error").mockImplementation(() => undefined);
    await boot(app);
    vi.advanceTimersByTime(15000);
    await settle();
    // once at boot, then every 3 s
    expect(n).toBe(6);
    err.mockRestore();
  });

  it("shows the temporary-place alert 1.5 s later, over any open sheet", async () => {
    vi.useFakeTimers();
    host({ exe_location: { path: "/tmp/z/zelkwall", warn: true } });
    const app = withAreas(new App());
    await boot(app);
    expect(calls.some((c) => c.args.line === "launch location: /tmp/z/zelkwall (warn)")).toBe(true);
    const answer = confirm("Another", "question");
    vi.advanceTimersByTime(1499);
    expect(document.querySelector("#sheetBox h2")!.textContent).toBe("Another");
    vi.advanceTimersByTime(1);
    await expect(answer).resolves.toBe(false);
    expect(isOpen()).toBe(true);
    expect(document.querySelector("#sheetBox h2")!.textContent).toBe("Zelkwall is running from a temporary place");
    expect(document.querySelector("#sheetBox .note")!.textContent).toBe(
      "Install it from its source folder with “cmake --install build --prefix ~/.local” and open Zelkwall from the applications menu. From here the next cleanup removes it.",
    );
    expect(tempPlaceText(true)).toBe(
      "Run the installer and open Zelkwall from the Start menu. From here it cannot update itself and the next cleanup removes it.",
    );
  });

  it("falls back for failing optional calls", async () => {
    host({ app_version: new Error("x"), exe_location: new Error("x"), launch_open: new Error("x") });
    const app = withAreas(new App());
    await boot(app);
    expect(app.version).toBe("");
    expect(calls.find((c) => c.cmd === "log_line")!.args.line).toBe(`launch Zelkwall  on ${navigator.userAgent}`);
    expect(order).toContain("restore restoring=true");
  });
});

describe("folderName", () => {
  it.each([
    ["/home/u/proj", "proj"],
    ["/home/u/proj/", "proj"],
    ["C:\\Users\\me\\app", "app"],
    ["/", "/"],
    ["", ""],
    ["plain", "plain"],
  ])("%s gives %s", (path, name) => expect(folderName(path)).toBe(name));
});
