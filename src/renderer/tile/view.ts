// The tile's terminal view: xterm.js with its options, add-ons, input and key filter. The
// library is loaded before the first tile is made (`loadTerminal`).

import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";
import { keptFromTerminal } from "./keys";
import { fontFamily, termTheme } from "./theme";
import type { Lifetime } from "./lifetime";
import { isWindows } from "../ipc";
import { terminalParts } from "../lazy";

export interface ViewSettings {
  fontName: string;
  fontSize: number;
  lightTerminal: boolean;
  readonly altAsMeta: boolean;
  openUrl(url: string): void;
}


export function createView(
  mount: HTMLElement,
  host: ViewSettings,
  input: (data: string) => void,
  life: Lifetime,
): { term: Terminal; fit: FitAddon } {
  const { Terminal, FitAddon, WebLinksAddon } = terminalParts();
  const term = new Terminal({
    theme: termTheme(host.lightTerminal),
    fontFamily: fontFamily(host.fontName),
    fontSize: host.fontSize,
    cursorBlink: false,
    allowProposedApi: true,
    scrollback: 4000,
    convertEol: false,
    ...(isWindows ? { windowsPty: { backend: "conpty" as const } } : {}),
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon((_event, url) => host.openUrl(url)));
  term.open(mount);
  paintBackdrop(term);
  const sub = term.onData(input);
  life.add(() => sub.dispose());
  // Returning false leaves the key to the page's keyboard map.
  term.attachCustomKeyEventHandler((ev) => !keptFromTerminal(ev, host.altAsMeta));
  return { term, fit };
}

// The strip under the last row shows the view's backdrop, which xterm.js leaves black
// whatever the palette: it takes the palette's background.
function paintBackdrop(term: Terminal): void {
  const backdrop = term.element?.querySelector<HTMLElement>(".xterm-viewport");
  const background = term.options.theme?.background;
  if (backdrop && background) backdrop.style.backgroundColor = background;
}

/** Gives a running view the light or the dark palette. */
export function setPalette(term: Terminal, lightTerminal: boolean): void {
  term.options.theme = termTheme(lightTerminal);
  paintBackdrop(term);
}
