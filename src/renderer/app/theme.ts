// The appearance: the page's light or dark look and every terminal's palette, from the
// one setting `themeMode`, following the system's colour scheme in "system".

import { setPalette, type Tile } from "../tile";
import type { StateRecord } from "./state";

/** What the appearance reads of the wall. */
export interface ThemeWall {
  readonly state: StateRecord;
  readonly tiles: readonly Tile[];
  /** Dark type on a white terminal. */
  readonly lightTerminal: boolean;
}

/** The appearance choices in their order: value, label. */
export const THEMES: readonly (readonly [string, string])[] = [
  ["system", "System"],
  ["dark", "Dark"],
  ["light", "Light"],
  ["paper", "Paper"],
  ["paperDark", "Paper Dark"],
];

export const LIGHT_SCHEME_QUERY = "(prefers-color-scheme: light)";

/** The page is light for "light" and "paper", and for "system" while the system prefers light. */
export function pageIsLight(mode: unknown, systemLight: boolean): boolean {
  return mode === "light" || mode === "paper" || (mode === "system" && systemLight);
}

function systemPrefersLight(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(LIGHT_SCHEME_QUERY).matches;
}

export class Theme {
  constructor(private readonly wall: ThemeWall) {}

  /** Puts the setting's look on the page and every terminal. */
  apply(): void {
    const light = pageIsLight(this.wall.state.themeMode, systemPrefersLight());
    document.documentElement.setAttribute("data-theme", light ? "light" : "dark");
    const lightTerm = this.wall.lightTerminal;
    for (const t of this.wall.tiles) setPalette(t.term, lightTerm);
  }

  /** Follows the system's colour scheme from now on (for "system"). */
  follow(): void {
    if (typeof window.matchMedia === "function") {
      window.matchMedia(LIGHT_SCHEME_QUERY).addEventListener("change", () => this.apply());
    }
  }
}
