// The closed-tile history: tiles closed earlier, newest first; one reopens in place of its
// entry and continues its conversation where it can.

import { shorten } from "../claude";
import { alert, dismiss, present } from "../sheets";
import { esc, prettyPath } from "../tile";
import { App, extendApp } from "./app";
import type { ClosedTile } from "./state";
import { folderExists, SHELL_SUFFIX, withoutShellSuffix } from "./tiles";

declare module "./app" {
  interface App {
    openHistory(): void;
  }
}

export interface ReopenOptions {
  cwd: string;
  name: string;
  isShell: boolean;
  resume: string | null;
  continueLatest: boolean;
  title: string | null;
  userNamed: boolean;
  lastPrompt: string | null;
  carryOver: true;
}

const PROMPT_WIDTH = 110;

const text = (v: unknown): string => (typeof v === "string" ? v : "");

/** How a history entry opens again: its conversation, or the folder's newest one. */
export function reopenOptions(e: ClosedTile): ReopenOptions {
  const name = text(e.name);
  const sessionId = text(e.sessionId) || null;
  const lastPrompt = text(e.lastPrompt) || null;
  return {
    cwd: text(e.cwd),
    name: withoutShellSuffix(name),
    isShell: e.isShell === true,
    resume: sessionId,
    continueLatest: sessionId === null && lastPrompt !== null,
    title: text(e.title) || null,
    userNamed: e.userNamed === true,
    lastPrompt,
    carryOver: true,
  };
}

/** The small line under an entry's title. */
export function entryDetail(e: ClosedTile, home: string): string {
  const name = text(e.name);
  // A shell tile's saved name already ends in the mark; it is not shown twice.
  return (
    name +
    (e.isShell === true && !name.endsWith(SHELL_SUFFIX) ? SHELL_SUFFIX : "") +
    " \u00b7 " +
    prettyPath(text(e.cwd), home) +
    (text(e.sessionId) ? " \u00b7 resumable" : "")
  );
}

const isEntry = (e: unknown): e is ClosedTile => e !== null && typeof e === "object" && typeof (e as ClosedTile).cwd === "string";

extendApp({
  openHistory(this: App): void {
    const entries = (Array.isArray(this.state.closed) ? this.state.closed : []).filter(isEntry);
    if (entries.length === 0) {
      present("Closed tiles", `<p class="note">No closed tiles yet</p>`);
      return;
    }
    const rows = entries
      .map((e, i) => {
        const prompt = text(e.lastPrompt);
        const detail = esc(entryDetail(e, this.homeDir)) + (prompt ? "<br>" + esc(shorten(prompt, PROMPT_WIDTH)) : "");
        return `<button type="button" data-i="${i}">${esc(text(e.title) || text(e.name))}<small>${detail}</small></button>`;
      })
      .join("");
    const box = present(
      "Closed tiles",
      `<div class="list" id="historyList">${rows}</div>` +
        `<div class="row end"><button type="button" class="btn ghost" id="historyForget">Forget all</button></div>`,
    );
    // One entry at a time: a second click while the folder is checked does nothing.
    let checking = false;
    box.querySelectorAll<HTMLButtonElement>("#historyList button").forEach((b) =>
      b.addEventListener("click", async () => {
        const entry = entries[Number(b.dataset.i)];
        if (!entry || checking) return;
        checking = true;
        const there = await folderExists(entry.cwd);
        checking = false;
        // The sheet was closed meanwhile.
        if (!b.isConnected) return;
        dismiss();
        if (!there) {
          // Nothing starts, and the entry stays for when the folder is back.
          this.log(`history: folder missing, not reopened: ${entry.cwd}`);
          alert("Folder not found", `${entry.cwd} is gone, so nothing was started. The tile stays in Closed tiles.`);
          return;
        }
        this.state.closed = this.state.closed.filter((c) => c !== entry);
        this.save();
        void this.open(reopenOptions(entry));
      }),
    );
    box.querySelector("#historyForget")?.addEventListener("click", () => {
      this.state.closed = [];
      this.save();
      dismiss();
    });
  },
});
