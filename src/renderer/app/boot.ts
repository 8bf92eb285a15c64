// The start-up sequence. Each host call is awaited before the next step. Steps that
// belong to another area run only once that area has put its member on the App.

import { ipc, type ExeLocation, type HookEvent } from "../ipc";
import { autostart } from "../platform";
import { alert } from "../sheets";
import { App, extendApp, type AppTile } from "./app";
import { mergeState } from "./state";
import { wallEl } from "./page";

declare module "./app" {
  interface App {
    boot(): Promise<void>;
  }
}

/** The members of later areas that the boot calls, with the signatures it expects. */
interface BootSteps {
  applyTheme(): void;
  hook(e: HookEvent): void;
  bindUi(): void;
  relayout(): void;
  restart(tile: AppTile, resume: boolean): Promise<unknown>;
  probeClaude(): Promise<unknown>;
  open(options: { cwd: string; name: string; isShell: boolean }): Promise<unknown>;
  restore(): Promise<unknown>;
  renderWalls(): void;
  renderEmpty(): void;
  tickTitles(): unknown;
  tickRemote(): unknown;
  fastTick(): unknown;
  ensureLink(): unknown;
  probeSetup(): unknown;
  checkUpdates(loud?: boolean): unknown;
}

// An area that lands a member of another shape than the boot calls fails to type-check here.
type Misfit = {
  [K in keyof BootSteps & keyof App]: App[K] extends BootSteps[K] ? never : K;
}[keyof BootSteps & keyof App];
const fits: [Misfit] extends [never] ? true : Misfit = true;
void fits;

const steps = (app: App) => app as unknown as Partial<BootSteps>;

/** The folder's last path segment (split at both separators), or the whole text. */
export function folderName(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts.length > 0 ? (parts[parts.length - 1] as string) : path;
}

// Runs a periodic step; a failure of one tick never stops the page.
function tick(fn: () => unknown): void {
  try {
    const r = fn();
    if (r instanceof Promise) r.catch((e) => console.error(e));
  } catch (e) {
    console.error(e);
  }
}

function every(ms: number, fn: (() => unknown) | undefined, app: App): void {
  if (fn) setInterval(() => tick(() => fn.call(app)), ms);
}

export const TEMP_PLACE_TITLE = "Zelkwall is running from a temporary place";
export const TEMP_PLACE_TEXT =
  "Run the installer and open Zelkwall from the Start menu. From here it cannot update itself and the next cleanup removes it.";

extendApp({
  async boot(this: App): Promise<void> {
    const area = steps(this);

    this.state = mergeState(await ipc.stateGet());
    this.homeDir = await ipc.homeDir().catch(() => "");
    this.version = await ipc.appVersion().catch(() => "");
    this.port = await ipc.hookPort().catch(() => 0);

    area.applyTheme?.();
    this.log(`launch Zelkwall ${this.version} on ${navigator.userAgent}`);

    const tileOf = (id: string) => this.tiles.find((t) => t.id === id);
    await ipc.on("pty:data", (p) => tileOf(p.id)?.data(p.data));
    await ipc.on("pty:exit", (p) => tileOf(p.id)?.exited(p.code));
    await ipc.on("hook:event", (p) => steps(this).hook?.(p));

    area.bindUi?.();
    if (area.relayout) window.addEventListener("resize", () => steps(this).relayout?.());
    if (area.restart) {
      wallEl().addEventListener("tile:restart", (e) => {
        const d = (e as CustomEvent<{ tile: AppTile; resume: boolean }>).detail;
        if (d?.tile) void steps(this).restart?.(d.tile, d.resume === true);
      });
    }

    const where: ExeLocation | null = await ipc.exeLocation().catch(() => null);
    if (where?.warn === true) {
      this.log(`launch location: ${where.path} (warn)`);
      setTimeout(() => alert(TEMP_PLACE_TITLE, TEMP_PLACE_TEXT), 1500);
    }

    if (area.probeClaude) await area.probeClaude.call(this);

    const [claude, shells] = await ipc.launchOpen().then(
      (r) => [Array.isArray(r?.[0]) ? r[0] : [], Array.isArray(r?.[1]) ? r[1] : []] as const,
      () => [[], []] as const,
    );
    if (claude.length > 0 || shells.length > 0) {
      if (area.open) {
        for (const cwd of claude) await area.open.call(this, { cwd, name: folderName(cwd), isShell: false });
        for (const cwd of shells) await area.open.call(this, { cwd, name: folderName(cwd), isShell: true });
      }
    } else if (area.restore) {
      this.restoring = true;
      try {
        await area.restore.call(this);
      } finally {
        this.restoring = false;
      }
    }

    area.renderWalls?.call(this);
    area.relayout?.call(this);
    area.renderEmpty?.call(this);

    every(5000, area.tickTitles, this);
    every(2000, area.tickRemote, this);
    every(500, area.fastTick, this);
    if (area.ensureLink) tick(() => area.ensureLink?.call(this));
    if (area.probeSetup) {
      every(3000, area.probeSetup, this);
      tick(() => area.probeSetup?.call(this));
    }
    if (area.checkUpdates) {
      tick(() => area.checkUpdates?.call(this, false));
      every(86_400_000, () => area.checkUpdates?.call(this, false), this);
    }

    if (this.state.openAtLogin === true) await autostart.enable().catch(() => undefined);
  },
});
