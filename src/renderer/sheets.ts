// The modal sheet: one box over a dimmed wall. There is never more than one; opening a
// sheet closes the open one first (running its close callback). Every text that this
// module writes into markup goes through `esc`; content HTML from callers does not.

import { esc } from "./tile/text";

interface OpenSheet {
  box: HTMLElement;
  onClose?: () => void;
}

export interface AlertButton {
  label: string;
  primary?: boolean;
  action?: () => void;
}

let current: OpenSheet | null = null;
let boundVeil: HTMLElement | null = null;
let afterClose: (() => void) | null = null;

/**
 * Sets what runs once a sheet has closed and no other took its place (the wall gives the
 * keyboard back to the focused terminal). Opening a sheet over another does not run it.
 */
export function onSheetClosed(fn: (() => void) | null): void {
  afterClose = fn;
}

// Where the keyboard was when the first of a run of sheets opened.
let returnTo: Element | null = null;

function closed(): void {
  if (current) return;
  afterClose?.();
  // Nothing took the keyboard: it goes back where it was.
  const back = returnTo;
  returnTo = null;
  const active = document.activeElement;
  if ((active === null || active === document.body) && back instanceof HTMLElement && back.isConnected) back.focus();
}

function layers(): { veil: HTMLElement; sheet: HTMLElement; box: HTMLElement } {
  const veil = document.getElementById("veil") as HTMLElement;
  const sheet = document.getElementById("sheet") as HTMLElement;
  const box = document.getElementById("sheetBox") as HTMLElement;
  if (boundVeil !== veil) {
    boundVeil = veil;
    // A click on the dimmed area outside the box, never on the box or inside it.
    veil.addEventListener("click", () => dismiss());
    sheet.addEventListener("click", (e) => {
      if (e.target === sheet) dismiss();
    });
    // A sheet that has the keyboard keeps it: Tab and Shift+Tab go round its controls
    // rather than on to the wall behind.
    sheet.addEventListener("keydown", (e) => {
      if (e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey && current) cycleFocus(current.box, e);
    });
    sheet.addEventListener("focusin", keyboardTaken);
  }
  return { veil, sheet, box };
}

const FOCUSABLE = "button, input, select, textarea, a[href], [tabindex]:not([tabindex='-1'])";

function cycleFocus(box: HTMLElement, e: KeyboardEvent): void {
  const all = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !(el as HTMLButtonElement).disabled && !el.hidden && el.getClientRects().length > 0,
  );
  e.preventDefault();
  if (all.length === 0) return;
  const at = all.indexOf(document.activeElement as HTMLElement);
  const next = e.shiftKey ? (at <= 0 ? all.length - 1 : at - 1) : at < 0 || at === all.length - 1 ? 0 : at + 1;
  all[next]?.focus();
}

// Closes without the close callback: the finishing paths of `confirm` and `askText`.
function closeQuietly(): void {
  if (!current) return;
  current = null;
  const { veil, sheet, box } = layers();
  veil.hidden = true;
  sheet.hidden = true;
  box.replaceChildren();
  behind(false);
}

// While a sheet is open, the wall behind it is out of the accessible tree. Once the sheet
// takes the keyboard it is inert as well, out of the keyboard's reach (the wall's keys still
// act from the document); a sheet that leaves the keyboard in the terminal leaves it there.
function behind(hidden: boolean): void {
  for (const id of ["bar", "wall"]) {
    const el = document.getElementById(id);
    if (!el) continue;
    if (hidden) {
      el.setAttribute("aria-hidden", "true");
    } else {
      el.removeAttribute("aria-hidden");
      el.inert = false;
    }
  }
}

function keyboardTaken(): void {
  if (!current) return;
  for (const id of ["bar", "wall"]) {
    const el = document.getElementById(id);
    if (el) el.inert = true;
  }
}

/** Opens a sheet with `html` (inserted as given) under a head with the escaped title. */
export function present(title: string, html: string, onClose?: () => void): HTMLElement {
  if (!current) returnTo = document.activeElement;
  closeOpen();
  const { veil, sheet, box } = layers();
  box.innerHTML =
    `<div class="sheet-head"><h2 id="sheetTitle">${esc(title)}</h2>` +
    `<button type="button" class="x" title="Close (Esc)" aria-label="Close">\u2715</button></div>` +
    html;
  box.querySelector(".x")?.addEventListener("click", () => dismiss());
  sheet.setAttribute("role", "dialog");
  sheet.setAttribute("aria-modal", "true");
  sheet.setAttribute("aria-labelledby", "sheetTitle");
  behind(true);
  veil.hidden = false;
  sheet.hidden = false;
  current = { box, onClose };
  return box;
}

/** Closes the open sheet, then runs its close callback (which may open another). */
export function dismiss(): void {
  if (closeOpen()) closed();
}

// Closes the open sheet and runs its close callback; false when none was open.
function closeOpen(): boolean {
  if (!current) return false;
  const was = current;
  closeQuietly();
  was.onClose?.();
  return true;
}

export function isOpen(): boolean {
  return current !== null;
}

const message = (text: string) => `<p class="note sheet-text">${esc(text)}</p>`;

/** Yes or no: true only from the ok button; every other way out answers false. */
export function confirm(title: string, text: string, ok = "OK"): Promise<boolean> {
  return new Promise((resolve) => {
    const box = present(
      title,
      message(text) +
        `<div class="row end"><button type="button" class="btn ghost cancel">Cancel</button>` +
        `<button type="button" class="btn ok">${esc(ok)}</button></div>`,
      () => resolve(false),
    );
    box.querySelector(".cancel")?.addEventListener("click", () => dismiss());
    const okBtn = box.querySelector<HTMLButtonElement>(".ok");
    okBtn?.addEventListener("click", () => {
      closeQuietly();
      closed();
      resolve(true);
    });
    okBtn?.focus();
  });
}

/** One line of text, trimmed; null when empty or when the sheet is closed any other way. */
export function askText(title: string, label: string, value = ""): Promise<string | null> {
  return new Promise((resolve) => {
    const box = present(
      title,
      `<div class="field"><label for="askText">${esc(label)}</label>` +
        `<input type="text" id="askText" value="${esc(value)}" spellcheck="false" autocomplete="off"></div>` +
        `<div class="row end"><button type="button" class="btn ghost cancel">Cancel</button>` +
        `<button type="button" class="btn ok">OK</button></div>`,
      () => resolve(null),
    );
    const input = box.querySelector<HTMLInputElement>("#askText");
    const finish = () => {
      const text = (input?.value ?? "").trim();
      closeQuietly();
      closed();
      resolve(text === "" ? null : text);
    };
    box.querySelector(".cancel")?.addEventListener("click", () => dismiss());
    box.querySelector(".ok")?.addEventListener("click", finish);
    input?.addEventListener("keydown", (e) => {
      if (e.key === "Enter" && !e.isComposing) {
        e.preventDefault();
        finish();
      }
    });
    input?.focus();
    input?.select();
  });
}

/** A message with buttons; each button closes the sheet, then runs its action. */
export function alert(title: string, text: string, buttons: AlertButton[] = [{ label: "Close", primary: true }]): void {
  const row = buttons
    .map((b, i) => `<button type="button" class="${b.primary ? "btn" : "btn ghost"}" data-i="${i}">${esc(b.label)}</button>`)
    .join("");
  const box = present(title, message(text) + `<div class="row end">${row}</div>`);
  box.querySelectorAll<HTMLButtonElement>("button[data-i]").forEach((el) => {
    const b = buttons[Number(el.dataset.i)];
    el.addEventListener("click", () => {
      dismiss();
      b?.action?.();
    });
  });
}
