// The update check in its quiet form (boot, then daily) and its loud form (the settings
// sheet's button), and start at sign-in from the settings sheet.

import { autostart, checkForUpdate, relaunch, type Update } from "../platform";
import { alert } from "../sheets";

/** What the updates need of the wall. */
export interface UpdatesWall {
  readonly version: string;
  log(line: string): void;
}

export const UPDATE_TEXTS = {
  upToDate: "Zelkwall is up to date",
  ready: (version: string) => `Zelkwall ${version} is ready`,
  readyText: "It installs in the background and the app restarts. Tiles come back where they were.",
  failed: "Could not check for updates",
  failedText: "The update feed did not answer. Check the connection and try again.",
};

/** The text of a service failure: the shell rejects with a plain text. */
export function errorText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

const closeOnly = () => [{ label: "Close", primary: true }];

async function install(app: UpdatesWall, update: Update): Promise<void> {
  app.log(`updater: installing ${update.version}`);
  try {
    await update.downloadAndInstall();
    await relaunch();
  } catch (e) {
    // The wall goes on; the next check offers the update again.
    app.log(`updater: install failed: ${errorText(e)}`);
  }
}

export class Updates {
  constructor(private readonly wall: UpdatesWall) {}

  async check(loud = false): Promise<void> {
    let update: Update | null;
    try {
      update = await checkForUpdate();
    } catch (e) {
      this.wall.log(`updater: ${errorText(e)}`);
      if (loud) alert(UPDATE_TEXTS.failed, UPDATE_TEXTS.failedText, closeOnly());
      return;
    }
    if (!update) {
      this.wall.log("updater: up to date");
      if (loud) alert(UPDATE_TEXTS.upToDate, `You are on version ${this.wall.version}.`, closeOnly());
      return;
    }
    const found = update;
    this.wall.log(`updater: update available ${found.version}`);
    alert(UPDATE_TEXTS.ready(found.version), UPDATE_TEXTS.readyText, [
      { label: "Later" },
      { label: "Install now", primary: true, action: () => void install(this.wall, found) },
    ]);
  }

  /** Start at sign-in, on or off. */
  async setLoginItem(on: boolean): Promise<void> {
    try {
      await (on ? autostart.enable() : autostart.disable());
    } catch (e) {
      this.wall.log(`login item: ${errorText(e)}`);
    }
  }
}
