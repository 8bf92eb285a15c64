// The record on its way to the host: sent at once when the window closes, and a notice in
// the bar while the host cannot save it.

import type { SaveStatus } from "../ipc";
import { App, extendApp } from "./app";
import { $ } from "./page";

declare module "./app" {
  interface App {
    flushSave(): Promise<void>;
    showSaveStatus(status: SaveStatus): void;
  }
}

export const UNSAVED_TEXT = "Changes aren’t being saved";
export const unsavedTitle = (error: string): string =>
  `${error}. Zelkwall keeps your changes and tries again every few seconds.`;

extendApp({
  /** The pending record goes now; settles once the host has taken the last one sent. */
  async flushSave(this: App): Promise<void> {
    if (this.saveTimer !== null) this.sendState();
    await this.saving;
  },

  showSaveStatus(this: App, status: SaveStatus): void {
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
  },
});
