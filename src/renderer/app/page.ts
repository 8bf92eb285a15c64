// Page functions beside the App: element lookup and tile ids.

/** The first element that matches a CSS selector, or null. */
export function $<E extends Element = HTMLElement>(selector: string): E | null {
  return document.querySelector<E>(selector);
}

/** The grid of tiles. */
export const wallEl = (): HTMLElement => document.getElementById("wall") as HTMLElement;

/** A new random (version 4) UUID: every tile id is made by it. */
export function uuid(): string {
  return crypto.randomUUID();
}
