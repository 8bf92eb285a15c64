// The closed-tile history: tiles closed earlier, newest first; one reopens in place of its
// entry and continues its conversation where it can.

import { shorten } from "../claude";
import { alert, dismiss, present } from "../sheets";
import { esc, prettyPath } from "../tile";
import { folderExists, SHELL_SUFFIX, withoutShellSuffix } from "./folders";
import type { ClosedTile, StateRecord } from "./state";

/** What the history needs of the wall. */
export interface HistoryWall {
  readonly state: StateRecord;
  readonly homeDir: string;
  save(): void;
  log(line: string): void;
  open(options: ReopenOptions): Promise<unknown>;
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

export class History {
  constructor(private readonly wall: HistoryWall) {}

  /** The "Closed tiles" sheet. */
  open(): void {
    const w = this.wall;
    const entries = (Array.isArray(w.state.closed) ? w.state.closed : []).filter(isEntry);
    if (entries.length === 0) {
      present("Closed tiles", `<p class="note">No closed tiles yet</p>`);
      return;
    }
    const rows = entries
      .map((e, i) => {
        const prompt = text(e.lastPrompt);
        const detail = esc(entryDetail(e, w.homeDir)) + (prompt ? "<br>" + esc(shorten(prompt, PROMPT_WIDTH)) : "");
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
          w.log(`history: folder missing, not reopened: ${entry.cwd}`);
          alert("Folder not found", `${entry.cwd} is gone, so nothing was started. The tile stays in Closed tiles.`);
          return;
        }
        w.state.closed = w.state.closed.filter((c) => c !== entry);
        w.save();
        void w.open(reopenOptions(entry));
      }),
    );
    box.querySelector("#historyForget")?.addEventListener("click", () => {
      w.state.closed = [];
      w.save();
      dismiss();
    });
  }
}
