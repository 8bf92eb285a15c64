// The record on its way to the host: sent at once when the window closes, and a notice in
// the bar while the host cannot save it.

import { ipc, type SaveStatus } from "../ipc";
import { $ } from "./page";
import type { StateRecord } from "./state";

/** How long `save()` waits after the last change before it sends the record. */
export const SAVE_DELAY_MS = 150;

/** The record to send, and the periodic work that a change may start or stop. */
export interface SavingWall {
  readonly state: StateRecord;
  wakeTimers?(): void;
  log(line: string): void;
}

export const UNSAVED_TEXT = "Changes aren’t being saved";
export const unsavedTitle = (error: string): string =>
  `${error}. Zelkwall keeps your changes and tries again every few seconds.`;

export class Saver {
  private timer: ReturnType<typeof setTimeout> | null = null;
  /** The last `state_set` sent, settled once the host has it (or refused it). */
  private saving: Promise<void> = Promise.resolve();

  constructor(private readonly wall: SavingWall) {}

  /** A change waits to be sent. */
  get pending(): boolean {
    return this.timer !== null;
  }

  /** Sends the whole record 150 ms after the last call; each call restarts the wait. */
  save(): void {
    // Every change of the record (pairing, settings, the tiles) may start or stop periodic work.
    this.wall.wakeTimers?.();
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => this.sendState(), SAVE_DELAY_MS);
  }

  /** Sends the whole record now, in place of a pending save. */
  sendState(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    // A record the host cannot write is shown by its save notice (`state:save`); one it
    // did not take at all is logged.
    this.saving = ipc.stateSet(this.wall.state).then(
      () => undefined,
      (e: unknown) => this.wall.log(`state: not sent: ${String(e)}`),
    );
  }

  /** The pending record goes now; settles once the host has taken the last one sent. */
  async flush(): Promise<void> {
    if (this.timer !== null) this.sendState();
    await this.saving;
  }

  /** The bar's notice while the host cannot save the record. */
  showStatus(status: SaveStatus): void {
    let notice = document.getElementById("saveNotice");
    if (status.ok === true) {
      notice?.remove();
      return;
    }
    if (!notice) {
      const right = $(".bar-right");
      if (!right) return;
      notice = document.createElement("span");
      notice.id = "saveNotice";
      notice.className = "save-notice";
      notice.setAttribute("role", "alert");
      right.insertBefore(notice, right.firstElementChild);
    }
    notice.textContent = UNSAVED_TEXT;
    notice.title = unsavedTitle(typeof status.error === "string" ? status.error : "the state file could not be written");
  }
}
