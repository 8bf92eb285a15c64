// The start-up sequence. Each host call is awaited before the next step.

import { ipc, isWindows, type ExeLocation } from "../ipc";
import { loadTerminal } from "../lazy";
import { autostart, onHostClose } from "../platform";
import { alert } from "../sheets";
import { App, extendApp, type AppTile } from "./app";
import { folderName } from "./folders";
import { mergeState } from "./state";
import { wallEl } from "./page";
import { tick } from "./timers";

declare module "./app" {
  interface App {
    boot(): Promise<void>;
  }
}

function every(ms: number, fn: () => unknown): void {
  setInterval(() => tick(fn), ms);
}

export const TEMP_PLACE_TITLE = "Zelkwall is running from a temporary place";
export const TEMP_PLACE_TEXT =
  "Run the installer and open Zelkwall from the Start menu. From here it cannot update itself and the next cleanup removes it.";
// Elsewhere the program is installed from its build; a copy in a temporary folder can
// still update itself, but the folder's next cleanup removes it.
export const TEMP_PLACE_TEXT_LINUX =
  "Install it from its source folder with “cmake --install build --prefix ~/.local” and open Zelkwall from the applications menu. From here the next cleanup removes it.";

/** What the temporary-place warning says on this platform. */
export const tempPlaceText = (windows = isWindows): string => (windows ? TEMP_PLACE_TEXT : TEMP_PLACE_TEXT_LINUX);

extendApp({
  async boot(this: App): Promise<void> {
    this.state = mergeState(await ipc.stateGet(), (field) =>
      this.log(`state: saved ${field} is not of its type, default used`),
    );
    // A change made just before the window closes is sent then, not lost with its timer.
    onHostClose(() => this.saver.flush());
    this.homeDir = await ipc.homeDir().catch(() => "");
    this.version = await ipc.appVersion().catch(() => "");
    this.port = await ipc.hookPort().catch(() => 0);

    this.theme.apply();
    this.log(`launch Zelkwall ${this.version} on ${navigator.userAgent}`);
    // The terminal library is not needed for the first paint; it comes while boot goes on.
    loadTerminal().catch((e) => this.log(`terminal library failed to load: ${String(e)}`));

    const tileOf = (id: string) => this.tiles.find((t) => t.id === id);
    await ipc.on("pty:data", (p) => tileOf(p.id)?.data(p.data));
    await ipc.on("pty:exit", (p) => tileOf(p.id)?.exited(p.code));
    await ipc.on("hook:event", (p) => this.hooks.route(p));
    await ipc.on("pty:replay", (p) => tileOf(p.id)?.replayed(p.data, p.ended === true));
    await ipc.on("state:save", (p) => this.saver.showStatus(p));

    this.keys.bind();
    void this.desktop.bind();
    window.addEventListener("resize", () => this.relayout());
    wallEl().addEventListener("tile:restart", (e) => {
      const d = (e as CustomEvent<{ tile: AppTile; resume: boolean }>).detail;
      if (d?.tile) void this.restart(d.tile, d.resume === true);
    });

    const where: ExeLocation | null = await ipc.exeLocation().catch(() => null);
    if (where?.warn === true) {
      this.log(`launch location: ${where.path} (warn)`);
      setTimeout(() => alert(TEMP_PLACE_TITLE, tempPlaceText()), 1500);
    }

    await this.agent.probeClaude();

    const [claude, shells] = await ipc.launchOpen().then(
      (r) => [Array.isArray(r?.[0]) ? r[0] : [], Array.isArray(r?.[1]) ? r[1] : []] as const,
      () => [[], []] as const,
    );
    // Sessions still running mean the page before this one died: its saved tiles come back
    // and take them over, and the launch folders (already among them) are not opened again.
    const running = await ipc.ptySessions().catch(() => []);
    for (const id of Array.isArray(running) ? running : []) if (typeof id === "string") this.running.add(id);
    if (this.running.size === 0 && (claude.length > 0 || shells.length > 0)) {
      for (const cwd of claude) await this.open({ cwd, name: folderName(cwd), isShell: false });
      for (const cwd of shells) await this.open({ cwd, name: folderName(cwd), isShell: true });
    } else {
      this.restoring = true;
      try {
        await this.restore();
      } finally {
        this.restoring = false;
      }
    }

    this.renderWalls();
    this.relayout();
    this.empty.render();

    // AI titles every 5 s, the push tick every 2 s, the socket tick every 500 ms and the
    // setup probe every 3 s, each while it can have something to do.
    this.timers.start();
    tick(() => this.remote.ensureLink());
    tick(() => this.agent.probe());
    tick(() => this.updates.check(false));
    every(86_400_000, () => this.updates.check(false));

    if (this.state.openAtLogin === true) await autostart.enable().catch(() => undefined);
  },
});
