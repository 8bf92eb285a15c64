// The project picker: the home folder and the projects the host found, filtered as the
// user types, opened as a Claude tile or a shell tile; a folder dialog covers the rest.

import { ipc, type ProjectEntry } from "../ipc";
import { chooseFolder } from "../platform";
import { dismiss, isOpen, present } from "../sheets";
import { esc, prettyPath } from "../tile";
import { folderName } from "./folders";
import type { StateRecord } from "./state";

/** What the picker needs of the wall. */
export interface PickerWall {
  readonly state: StateRecord;
  readonly homeDir: string;
  open(options: { cwd: string; name: string; isShell: boolean }): Promise<unknown>;
  log(line: string): void;
}

type Kind = "claude" | "shell";

export const HOME_NAME = "~";
export const PICKER_NOTE = "arrows pick a project \u00b7 enter opens \u00b7 shift enter opens a shell \u00b7 esc cancels";

export function homeRow(home: string): ProjectEntry {
  return { dir: home, name: HOME_NAME, keywords: "home" };
}

/**
 * The rows to show, in order. With a query: rows whose folder or keywords hold it, those
 * whose folder holds it first, then recent ones, then shorter folders. Without: the home
 * row, then recent folders, then by name.
 */
export function pickerRows(
  home: ProjectEntry,
  projects: readonly ProjectEntry[],
  query: string,
  recents: readonly string[],
  byName: (a: string, b: string) => number = new Intl.Collator().compare,
): ProjectEntry[] {
  const q = query.trim().toLowerCase();
  const recent = new Set(recents);
  const isRecent = (r: ProjectEntry) => (recent.has(r.dir) ? 0 : 1);
  const rows = [home, ...projects];
  if (q !== "") {
    const inDir = (r: ProjectEntry) => (String(r.dir).toLowerCase().includes(q) ? 0 : 1);
    return rows
      .filter((r) => inDir(r) === 0 || String(r.keywords ?? "").includes(q))
      .map((r, i) => ({ r, i }))
      .sort((a, b) => inDir(a.r) - inDir(b.r) || isRecent(a.r) - isRecent(b.r) || a.r.dir.length - b.r.dir.length || a.i - b.i)
      .map((x) => x.r);
  }
  const rest = projects
    .map((r, i) => ({ r, i }))
    .sort((a, b) => isRecent(a.r) - isRecent(b.r) || byName(a.r.name, b.r.name) || a.i - b.i)
    .map((x) => x.r);
  return [home, ...rest];
}

/** The tile name for a folder: "home" for the home folder, else its last path component. */
export function pickName(dir: string, home: string): string {
  const bare = (p: string) => p.replace(/[\\/]+$/, "");
  if (home !== "" && bare(dir) === bare(home)) return "home";
  return folderName(dir);
}

const isProject = (p: unknown): p is ProjectEntry =>
  p !== null && typeof p === "object" && typeof (p as ProjectEntry).dir === "string" && typeof (p as ProjectEntry).name === "string";

const SHADE = "background: var(--ink2); border-color: var(--line2)";

export class Picker {
  constructor(private readonly wall: PickerWall) {}

  /** The "New tile" or "New shell" sheet; nothing while another sheet is open. */
  open(shell: boolean): void {
    if (isOpen()) return;
    const w = this.wall;
    let kind: Kind = shell ? "shell" : "claude";
    let projects: ProjectEntry[] = [];
    let rows: ProjectEntry[] = [];
    let sel = 0;
    let open = true;
    const home = homeRow(w.homeDir);
    const recents = () => (Array.isArray(w.state.recents) ? w.state.recents : []);

    const box = present(
      shell ? "New shell" : "New tile",
      `<div class="row"><div class="field" style="flex: 1; margin: 0">` +
        `<input type="text" id="pickSearch" placeholder="Search project" spellcheck="false" autocomplete="off"></div>` +
        `<div class="seg" id="pickKind"><button type="button" data-kind="claude">Claude</button>` +
        `<button type="button" data-kind="shell">Shell</button></div></div>` +
        `<div class="list" id="pickList" style="margin-top: 10px"><button type="button" disabled>Looking for projects\u2026</button></div>` +
        `<div class="row" style="margin-top: 10px"><button type="button" class="btn ghost" id="pickBrowse">Choose a folder\u2026</button></div>` +
        `<p class="note">${esc(PICKER_NOTE)}</p>`,
      () => {
        open = false;
      },
    );
    const search = box.querySelector<HTMLInputElement>("#pickSearch") as HTMLInputElement;
    const list = box.querySelector<HTMLElement>("#pickList") as HTMLElement;

    const markKind = () =>
      box.querySelectorAll<HTMLButtonElement>("#pickKind button").forEach((b) => {
        b.classList.toggle("on", b.dataset.kind === kind);
        b.setAttribute("aria-pressed", String(b.dataset.kind === kind));
      });

    const openDir = (dir: string, asShell: boolean) => {
      dismiss();
      void w.open({ cwd: dir, name: pickName(dir, w.homeDir), isShell: asShell });
    };

    const draw = () => {
      rows = pickerRows(home, projects, search.value, recents());
      sel = Math.min(sel, Math.max(0, rows.length - 1));
      list.replaceChildren();
      if (rows.length === 0) {
        const none = document.createElement("button");
        none.type = "button";
        none.disabled = true;
        none.textContent = "No projects found. Choose a folder below.";
        list.append(none);
        return;
      }
      const recent = new Set(recents());
      rows.forEach((r, i) => {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "pick-row";
        const isHome = r === home;
        const where = isHome ? "home session" : prettyPath(r.dir, w.homeDir) + (recent.has(r.dir) ? " \u00b7 recent" : "");
        b.innerHTML = `${esc(r.name)}<small>${esc(where)}</small>`;
        if (i === sel) {
          b.classList.add("sel");
          b.setAttribute("aria-selected", "true");
          b.style.cssText = SHADE;
        }
        b.addEventListener("click", () => openDir(r.dir, kind === "shell"));
        list.append(b);
      });
      list.querySelector(".sel")?.scrollIntoView?.({ block: "nearest" });
    };

    search.addEventListener("input", () => {
      sel = 0;
      draw();
    });
    search.addEventListener("keydown", (e) => {
      if (e.isComposing) return;
      draw();
      if (e.key === "ArrowDown") {
        e.preventDefault();
        sel = Math.min(sel + 1, Math.max(0, rows.length - 1));
        draw();
      } else if (e.key === "ArrowUp") {
        e.preventDefault();
        sel = Math.max(sel - 1, 0);
        draw();
      } else if (e.key === "Enter") {
        e.preventDefault();
        const row = rows[sel];
        if (row) openDir(row.dir, e.shiftKey || kind === "shell");
      }
    });
    box.querySelectorAll<HTMLButtonElement>("#pickKind button").forEach((b) =>
      b.addEventListener("click", () => {
        kind = b.dataset.kind === "shell" ? "shell" : "claude";
        markKind();
      }),
    );
    box.querySelector("#pickBrowse")?.addEventListener("click", async () => {
      const dir = await chooseFolder("Open a project folder").catch((e: unknown) => {
        w.log(`picker: the folder dialog failed: ${String(e)}`);
        return null;
      });
      if (typeof dir === "string" && dir !== "") openDir(dir, kind === "shell");
    });

    markKind();
    search.focus();
    ipc.listProjects().then(
      (found) => {
        if (!open || !isOpen()) return;
        projects = Array.isArray(found) ? found.filter(isProject) : [];
        draw();
      },
      () => {
        if (open && isOpen()) draw();
      },
    );
  }
}
