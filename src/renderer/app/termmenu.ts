// The menu of a right click over a terminal: Copy takes the terminal's selection, Paste goes
// the paste key's way. The web view's own menu there belongs to the view's hidden text field:
// its Copy never sees the terminal's selection. While the program reports the mouse the
// view keeps the right button for it, and no menu opens.

import type { Tile } from "../tile";

/** Which tile has the focus, and giving it. */
export interface TermMenuWall {
  readonly focused: Tile | null;
  focus(tile: Tile): void;
}

/** Copy and paste as the keys do them. */
export interface Clipboard {
  copySelection(): void;
  pasteClipboard(): void;
}

let open: { el: HTMLElement; close: () => void } | null = null;

/** Closes the terminal menu, if one is open. */
export function closeTermMenu(): void {
  open?.close();
}

export class TermMenu {
  constructor(
    private readonly wall: TermMenuWall,
    private readonly clipboard: Clipboard,
  ) {}

  open(tile: Tile, x: number, y: number): void {
    closeTermMenu();
    if (tile !== this.wall.focused) this.wall.focus(tile);
    const el = document.createElement("div");
    el.className = "term-menu";
    el.setAttribute("role", "menu");
    const hasSelection = tile.term.getSelection() !== "";
    const entries: [string, boolean, () => void][] = [
      ["Copy", hasSelection, () => this.clipboard.copySelection()],
      ["Paste", true, () => this.clipboard.pasteClipboard()],
    ];
    for (const [label, enabled, act] of entries) {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = label;
      b.disabled = !enabled;
      b.setAttribute("role", "menuitem");
      // The terminal keeps the keyboard while the menu is used.
      b.addEventListener("mousedown", (e) => e.preventDefault());
      b.addEventListener("click", () => {
        close();
        act();
      });
      el.append(b);
    }
    document.body.append(el);
    const box = el.getBoundingClientRect();
    el.style.left = `${Math.max(0, Math.min(x, window.innerWidth - box.width))}px`;
    el.style.top = `${Math.max(0, Math.min(y, window.innerHeight - box.height))}px`;

    // Anything else the user does closes it; an Escape that closes it goes nowhere else.
    const outside = (e: Event) => {
      if (!(e.target instanceof Node) || !el.contains(e.target)) close();
    };
    const key = (e: KeyboardEvent) => {
      close();
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
    };
    const close = () => {
      if (open?.el !== el) return;
      open = null;
      el.remove();
      document.removeEventListener("mousedown", outside, true);
      document.removeEventListener("wheel", outside, true);
      document.removeEventListener("keydown", key, true);
      window.removeEventListener("blur", close);
      window.removeEventListener("resize", close);
    };
    document.addEventListener("mousedown", outside, true);
    document.addEventListener("wheel", outside, true);
    document.addEventListener("keydown", key, true);
    window.addEventListener("blur", close);
    window.addEventListener("resize", close);
    open = { el, close };
  }
}
