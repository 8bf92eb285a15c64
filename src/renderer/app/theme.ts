// The appearance: the page's light or dark look and every terminal's palette, from the
// one setting `themeMode`, following the system's colour scheme in "system".

import { setPalette } from "../tile";
import { App, extendApp } from "./app";

declare module "./app" {
  interface App {
    applyTheme(): void;
  }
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

extendApp({
  applyTheme(this: App): void {
    const light = pageIsLight(this.state.themeMode, systemPrefersLight());
    document.documentElement.setAttribute("data-theme", light ? "light" : "dark");
    const lightTerm = this.lightTerminal;
    for (const t of this.tiles) setPalette(t.term, lightTerm);
  },
});
