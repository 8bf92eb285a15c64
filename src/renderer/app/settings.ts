// The settings sheet: every control shows the record's value and, on a change, writes
// its field, saves and acts at once. There is no OK and no Cancel.

import { esc, type Tile } from "../tile";
import { fontFamily, PREFERRED_MONO } from "../tile/theme";
import { ipc, isMac, isWindows } from "../ipc";
import { invoke } from "../platform";
import { dismiss, present } from "../sheets";
import type { StateRecord } from "./state";
import { THEMES } from "./theme";

/** What the settings sheet reads and acts on. */
export interface SettingsWall {
  readonly state: StateRecord;
  readonly version: string;
  readonly tiles: readonly Tile[];
  readonly theme: { apply(): void };
  readonly updates: { check(loud?: boolean): Promise<void>; setLoginItem(on: boolean): Promise<void> };
  readonly pairing: { render(box: HTMLElement): void };
  save(): void;
  relayout(): void;
  log(line: string): void;
}

// The monospace families installed, one a line, as fontconfig names them.
export const FONT_LIST_LINE = "fc-list :spacing=mono -f '%{family[0]}\\n'";
const FONT_LIST_MS = 5000;
export const SIZES = [10, 11, 12, 13, 14, 16];
export const PERMISSIONS: readonly (readonly [string, string])[] = [
  ["acceptEdits", "Accept edits, ask for commands and database"],
  ["manual", "Ask me about everything"],
  ["auto", "Auto (Claude decides, may block instead of asking)"],
];

export const SETTINGS_NOTES = {
  updates: (version: string) =>
    `Version ${version}. Zelkwall looks for a new version once a day and installs it when you say so.`,
  paper: "Paper puts black type on a white terminal. Paper Dark keeps the white terminal but leaves the window around it dark.",
  size: "The size is the type a tile uses in the grid. A zoomed tile draws type larger, so it stays sharp.",
  perm: "You are at the tile, so Claude should ask you instead of blocking. Applies to tiles opened from now on; in a running tile press Shift+Tab to change mode.",
  meta:
    isWindows || isMac
      ? "Leave this off if your keyboard layout needs Alt to type a character such as an at sign. Turn it on for Alt key shortcuts inside a program running in the tile."
      : "With this on, Alt with a key sends Escape and the key, as the desktop's terminals do, for Alt key shortcuts inside a program running in the tile. AltGr still types the characters of your keyboard layout, such as an at sign.",
};

/** The size entry shown for a stored size: the nearest whole number, halves up. */
export function sizeEntry(stored: unknown): number | null {
  if (typeof stored !== "number" || !Number.isFinite(stored)) return null;
  const n = Math.floor(stored + 0.5);
  return SIZES.includes(n) ? n : null;
}

/** The families of fontconfig's answer: one a line, each once, sorted by name. */
export function parseFontList(out: string): string[] {
  const names = new Set(out.split(/\r?\n/).map((l) => l.trim()).filter((l) => l !== ""));
  return [...names].sort(new Intl.Collator(undefined, { sensitivity: "base" }).compare);
}

/** The installed monospace families; the preferred list when fontconfig gives none. */
export async function installedFonts(): Promise<string[]> {
  const r = await ipc.runShell(FONT_LIST_LINE, "", FONT_LIST_MS).catch(() => null);
  const names = r && r.code === 0 ? parseFontList(r.out) : [];
  return names.length > 0 ? names : [...PREFERRED_MONO];
}

/**
 * The entry the list marks: the stored font when it is installed, else the family the
 * terminals draw with in its place (the first installed preferred one), else none.
 */
export function shownFont(stored: unknown, installed: readonly string[]): string | null {
  if (typeof stored === "string" && installed.includes(stored)) return stored;
  return PREFERRED_MONO.find((n) => installed.includes(n)) ?? null;
}

let knownFonts: string[] | null = null;

// The host opens its own log file with the default handler; file URLs stay refused.
function openLog(): Promise<unknown> {
  return invoke("plugin:opener|open_log");
}

const note = (text: string) => `<p class="note">${esc(text)}</p>`;

function options(entries: readonly (readonly [string, string])[], current: unknown): string {
  return entries
    .map(([v, label]) => `<option value="${esc(v)}"${v === current ? " selected" : ""}>${esc(label)}</option>`)
    .join("");
}

function fontOptions(installed: readonly string[], stored: unknown): string {
  return options(
    installed.map((f) => [f, f] as const),
    shownFont(stored, installed),
  );
}

function check(id: string, label: string, on: unknown): string {
  return (
    `<label class="row" style="margin:8px 0;color:var(--slate)"><input type="checkbox" id="${id}"${on === true ? " checked" : ""}>` +
    `<span>${esc(label)}</span></label>`
  );
}

function settingsHtml(app: SettingsWall): string {
  const s = app.state;
  const size = sizeEntry(s.minFontSize);
  return (
    `<div class="field"><label>Updates</label><div class="row">` +
    `<p class="note" style="margin:0;flex:1">${esc(SETTINGS_NOTES.updates(app.version))}</p>` +
    `<button type="button" class="btn ghost" id="chkUpd">Check for updates</button></div></div>` +
    `<div class="field"><label>Appearance</label><div><div class="seg" id="theme">` +
    THEMES.map(
      ([v, label]) =>
        `<button type="button" data-v="${esc(v)}" aria-pressed="${s.themeMode === v}"${s.themeMode === v ? ' class="on"' : ""}>${esc(label)}</button>`,
    ).join("") +
    `</div></div>${note(SETTINGS_NOTES.paper)}</div>` +
    `<div class="field"><label for="font">Terminal font</label><select id="font">` +
    fontOptions(knownFonts ?? [], s.fontName) +
    `</select></div>` +
    `<div class="field"><label for="size">Size</label><select id="size">` +
    options(SIZES.map((n) => [String(n), `${n} pt`] as const), size === null ? null : String(size)) +
    `</select>${note(SETTINGS_NOTES.size)}</div>` +
    `<div class="field"><label for="perm">Permissions in tiles</label><select id="perm">` +
    options(PERMISSIONS, s.permissionMode) +
    `</select>${note(SETTINGS_NOTES.perm)}</div>` +
    check("trust", "Answer Claude Code's folder-trust question for my home folder automatically", s.autoTrustHome) +
    check("login", "Open Zelkwall when I sign in", s.openAtLogin) +
    check("meta", "Send Alt as Meta to the terminal", s.altAsMeta) +
    note(SETTINGS_NOTES.meta) +
    `<div class="field"><label>Remote (phone app)</label><div id="remoteBox"></div></div>` +
    `<div class="row end"><button type="button" class="btn ghost" id="showLog">Show log</button>` +
    `<button type="button" class="btn" id="closeSettings">Close</button></div>`
  );
}

export class Settings {
  constructor(private readonly wall: SettingsWall) {}

  /** The settings sheet. */
  open(): void {
    const w = this.wall;
    const box = present("Settings", settingsHtml(w));
    const el = <E extends HTMLElement>(id: string) => box.querySelector<E>(`#${id}`) as E;
    const s = w.state;

    el("chkUpd").addEventListener("click", () => void w.updates.check(true));

    const seg = el("theme");
    seg.querySelectorAll<HTMLButtonElement>("button[data-v]").forEach((b) => {
      b.addEventListener("click", () => {
        s.themeMode = b.dataset.v ?? "system";
        w.save();
        w.theme.apply();
        seg.querySelectorAll("button").forEach((o) => {
          o.classList.toggle("on", o === b);
          o.setAttribute("aria-pressed", String(o === b));
        });
      });
    });

    const font = el<HTMLSelectElement>("font");
    font.addEventListener("change", () => {
      s.fontName = font.value;
      w.save();
      const family = fontFamily(font.value);
      for (const t of w.tiles) t.term.options.fontFamily = family;
      w.relayout();
    });
    // Fonts come and go with the system's packages: ask fontconfig at every opening.
    void installedFonts().then((names) => {
      knownFonts = names;
      if (font.isConnected) font.innerHTML = fontOptions(names, s.fontName);
    });

    const size = el<HTMLSelectElement>("size");
    size.addEventListener("change", () => {
      s.minFontSize = Number(size.value);
      w.save();
      w.relayout();
    });

    const perm = el<HTMLSelectElement>("perm");
    perm.addEventListener("change", () => {
      s.permissionMode = perm.value;
      w.save();
    });

    const trust = el<HTMLInputElement>("trust");
    trust.addEventListener("change", () => {
      s.autoTrustHome = trust.checked;
      w.save();
    });

    const login = el<HTMLInputElement>("login");
    login.addEventListener("change", () => {
      s.openAtLogin = login.checked;
      w.save();
      void w.updates.setLoginItem(login.checked);
    });

    const meta = el<HTMLInputElement>("meta");
    meta.addEventListener("change", () => {
      s.altAsMeta = meta.checked;
      w.save();
    });

    el("showLog").addEventListener("click", () => void openLog().catch((e: unknown) => w.log(`log: could not be shown: ${String(e)}`)));
    el("closeSettings").addEventListener("click", () => dismiss());

    w.pairing.render(el("remoteBox"));
  }
}
