// The start-up sequence. Each host call is awaited before the next step.

import { ipc, isWindows, type ExeLocation } from "../ipc";
import { loadTerminalView } from "../tile/renderer";
import { onHostClose } from "../platform";
import { alert } from "../sheets";
import type { App, AppTile } from "./app";
import { folderName } from "./folders";
import { mergeState } from "./state";
import { wallEl } from "./page";
import { tick } from "./timers";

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

/** The start-up sequence of the assembled wall. */
export async function boot(app: App): Promise<void> {
  app.state = mergeState(await ipc.stateGet(), (field) =>
    app.log(`state: saved ${field} is not of its type, default used`),
  );
  // A change made just before the window closes is sent then, not lost with its timer.
  onHostClose(() => app.saver.flush());
  app.homeDir = await ipc.homeDir().catch(() => "");
  app.version = await ipc.appVersion().catch(() => "");
  app.port = await ipc.hookPort().catch(() => 0);

  app.theme.apply();
  app.log(`launch Zelkwall ${app.version} on ${navigator.userAgent}`);
  // The terminal library is not needed for the first paint; it comes while boot goes on.
  loadTerminalView().catch((e) => app.log(`terminal library failed to load: ${String(e)}`));

  const tileOf = (id: string) => app.tiles.find((t) => t.id === id);
  await ipc.on("pty:data", (p) => tileOf(p.id)?.data(p.data));
  await ipc.on("pty:exit", (p) => tileOf(p.id)?.exited(p.code));
  await ipc.on("hook:event", (p) => app.hooks.route(p));
  await ipc.on("pty:replay", (p) => tileOf(p.id)?.replayed(p.data, p.ended === true));
  await ipc.on("state:save", (p) => app.saver.showStatus(p));

  app.keys.bind();
  void app.desktop.bind();
  window.addEventListener("resize", () => app.relayout());
  wallEl().addEventListener("tile:restart", (e) => {
    const d = (e as CustomEvent<{ tile: AppTile; resume: boolean }>).detail;
    if (d?.tile) void app.restart(d.tile, d.resume === true);
  });

  const where: ExeLocation | null = await ipc.exeLocation().catch(() => null);
  if (where?.warn === true) {
    app.log(`launch location: ${where.path} (warn)`);
    setTimeout(() => alert(TEMP_PLACE_TITLE, tempPlaceText()), 1500);
  }

  await app.agent.probeClaude();

  const [claude, shells] = await ipc.launchOpen().then(
    (r) => [Array.isArray(r?.[0]) ? r[0] : [], Array.isArray(r?.[1]) ? r[1] : []] as const,
    () => [[], []] as const,
  );
  // Sessions still running mean the page before app one died: its saved tiles come back
  // and take them over, and the launch folders (already among them) are not opened again.
  const running = await ipc.ptySessions().catch(() => []);
  for (const id of Array.isArray(running) ? running : []) if (typeof id === "string") app.running.add(id);
  if (app.running.size === 0 && (claude.length > 0 || shells.length > 0)) {
    for (const cwd of claude) await app.open({ cwd, name: folderName(cwd), isShell: false });
    for (const cwd of shells) await app.open({ cwd, name: folderName(cwd), isShell: true });
  } else {
    app.restoring = true;
    try {
      await app.restore();
    } finally {
      app.restoring = false;
    }
  }

  app.renderWalls();
  app.relayout();
  app.empty.render();

  // AI titles every 5 s, the push tick every 2 s, the socket tick every 500 ms and the
  // setup probe every 3 s, each while it can have something to do.
  app.timers.start();
  tick(() => app.remote.ensureLink());
  tick(() => app.agent.probe());
  tick(() => app.updates.check(false));
  every(86_400_000, () => app.updates.check(false));

  if (app.state.openAtLogin === true) await app.updates.setLoginItem(true);
}
