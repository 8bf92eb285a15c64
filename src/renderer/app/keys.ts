// The keyboard map and the page's fixed controls. One key handler on the document, in
// the capture phase, decides before any element sees a key which keys are the wall's;
// the terminals ask the same `isAppChord` which keys to leave alone.

import { appKey, type AppKey } from "../tile";
import { mod } from "../ipc";
import { dismiss, isOpen, onSheetClosed } from "../sheets";
import { App, extendApp, type AppTile } from "./app";
import { $ } from "./page";
import { DEFAULTS } from "./state";
import { LIGHT_SCHEME_QUERY } from "./theme";

declare module "./app" {
  interface App {
    bindUi(): void;
    keydown(e: KeyboardEvent): void;
  }
}

export const ZOOM_SCALE_MIN = 0.5;
export const ZOOM_SCALE_MAX = 1.6;

/** `zoomScale` one step up or down, kept to one decimal within its bounds. */
export function stepZoomScale(current: unknown, d: 1 | -1): number {
  const v = typeof current === "number" && Number.isFinite(current) ? current : DEFAULTS.zoomScale;
  const next = Math.round((v + d * 0.1) * 10) / 10;
  return Math.min(ZOOM_SCALE_MAX, Math.max(ZOOM_SCALE_MIN, next));
}

function inInput(): boolean {
  return document.activeElement instanceof HTMLInputElement;
}

function tileAt(app: App, target: EventTarget | null): AppTile | undefined {
  if (!(target instanceof Node)) return undefined;
  return app.tiles.find((t) => t.el.contains(target));
}

// Copies the focused terminal's selection as text; nothing when nothing is selected.
export function copySelection(app: App): void {
  const text = app.focused?.term.getSelection() ?? "";
  if (text === "" || !navigator.clipboard) return;
  navigator.clipboard.writeText(text).catch((e: unknown) => app.log(`copy: ${String(e)}`));
}

// Pastes the clipboard's text into the focused terminal through the view's own paste, so
// a program that asked for bracketed paste gets one paste. Not behind an open sheet. The
// web view's paste command reads every text form the desktop's programs offer; where the
// page may not run it, the clipboard API reads the text.
export function pasteClipboard(app: App): void {
  const t = app.focused;
  if (!t || isOpen()) return;
  t.focus();
  if (runPaste()) return;
  if (!navigator.clipboard) return;
  navigator.clipboard.readText().then(
    (text) => {
      if (text !== "" && app.tiles.includes(t)) t.term.paste(text);
    },
    (e: unknown) => app.log(`paste: ${String(e)}`),
  );
}

function runPaste(): boolean {
  try {
    return typeof document.execCommand === "function" && document.execCommand("paste");
  } catch {
    return false;
  }
}

function chord(app: App, { key, shift }: AppKey): void {
  const focused = app.focused;
  if (shift) {
    if (key === "n") app.openPicker(true);
    else if (key === "]") app.cycleWall(1);
    else if (key === "[") app.cycleWall(-1);
    else if (key === "r" && focused) void app.renameTile(focused);
    return;
  }
  if (key === "w" && isOpen()) {
    dismiss();
    return;
  }
  switch (key) {
    case "n":
      app.openPicker(false);
      break;
    case "w":
      if (focused) void app.close(focused);
      break;
    case "t":
      void app.newWall();
      break;
    case "enter":
      if (focused) app.toggleZoom(focused);
      break;
    case "j": {
      const waiting = app.tiles.find((t) => t.status === "waiting");
      if (waiting) {
        app.showWall(waiting.wall);
        app.toggleZoom(waiting);
      }
      break;
    }
    case "s":
      if (focused) focused.send("\x1b");
      break;
    case ",":
      app.openSettings();
      break;
    case "y":
      app.openHistory();
      break;
    case "c":
      copySelection(app);
      break;
    case "v":
      pasteClipboard(app);
      break;
    case "=":
    case "-":
      app.state.zoomScale = stepZoomScale(app.state.zoomScale, key === "-" ? -1 : 1);
      app.save();
      app.relayout();
      break;
    default:
      if (key >= "1" && key <= "9" && key.length === 1) {
        const t: AppTile | undefined = app.visible()[Number(key) - 1];
        if (t) app.focus(t);
      }
  }
}

extendApp({
  keydown(this: App, e: KeyboardEvent): void {
    if (e.key === "Escape") {
      // An Escape that closes a sheet is the sheet's: passed on, it would interrupt the
      // agent behind the sheet or join the next key in a shell (Escape then T is Alt+T).
      if (isOpen()) {
        dismiss();
        e.preventDefault();
        e.stopPropagation();
      } else if (this.zoomed && !inInput()) {
        // Ending the zoom leaves the key to the focused element: a terminal passes it on.
        this.toggleZoom(null);
        e.preventDefault();
      }
      return;
    }
    if (e.key === "F1") {
      e.preventDefault();
      this.openGuide();
      return;
    }
    const k = appKey(e);
    if (!k) return;
    e.preventDefault();
    e.stopPropagation();
    chord(this, k);
  },

  bindUi(this: App): void {
    const btnNew = $("#btnNew");
    const btnSettings = $("#btnSettings");
    if (btnNew) btnNew.title = `New tile (${mod}+N)`;
    if (btnSettings) btnSettings.title = `Settings (${mod}+,)`;
    btnNew?.addEventListener("click", () => this.openPicker(false));
    btnSettings?.addEventListener("click", () => this.openSettings());

    // A closed sheet gives the keyboard back to the focused tile's terminal.
    onSheetClosed(() => {
      const t = this.focused;
      if (t && this.tiles.includes(t) && t.wall === this.state.currentWall) t.focus();
    });

    const ai = $<HTMLInputElement>("#aiTitles");
    if (ai) {
      ai.checked = this.state.aiTitles === true;
      ai.addEventListener("change", () => {
        this.state.aiTitles = ai.checked;
        this.save();
      });
    }

    const right = $(".bar-right");
    if (right && !document.getElementById("counts")) {
      const counts = document.createElement("span");
      counts.id = "counts";
      counts.className = "counts";
      right.insertBefore(counts, right.firstElementChild);
    }

    if (typeof window.matchMedia === "function") {
      window.matchMedia(LIGHT_SCHEME_QUERY).addEventListener("change", () => this.applyTheme());
    }

    document.addEventListener("keydown", (e) => this.keydown(e), true);

    document.addEventListener("click", (e) => {
      const t = tileAt(this, e.target);
      if (t && (t !== this.focused || !this.focusSeen)) this.focus(t);
    });

    document.addEventListener("contextmenu", (e) => {
      if (!(e.target instanceof Element) || e.defaultPrevented) return;
      const t = tileAt(this, e.target);
      if (!t) return;
      if (e.target.closest(".tile-head")) {
        e.preventDefault();
        this.tileMenu(t);
      } else if (e.target.closest(".term-mount")) {
        e.preventDefault();
        this.termMenu(t, e.clientX, e.clientY);
      }
    });
  },
});
