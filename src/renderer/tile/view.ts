// The tile's terminal view: xterm.js with its options, add-ons, input and key filter. The
// library is loaded before the first tile is made (`loadTerminalView`).

import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";
import { controlOf, keptFromTerminal, metaOf } from "./keys";
import { fontFamily, termTheme } from "./theme";
import type { Lifetime } from "./lifetime";
import { isWindows } from "../ipc";
import { terminalParts } from "../lazy";
import { pasteSafe } from "./paste";
import { commitOnly } from "./compose";

export interface ViewSettings {
  fontName: string;
  fontSize: number;
  lightTerminal: boolean;
  readonly altAsMeta: boolean;
  readonly screenReader: boolean;
  openUrl(url: string): void;
}


export function createView(
  mount: HTMLElement,
  host: ViewSettings,
  input: (data: string) => void,
  life: Lifetime,
  background: () => boolean = () => false,
): { term: Terminal; fit: FitAddon } {
  const { FitAddon, WebLinksAddon, Unicode11Addon, ownFrames, recycleRows, scrollOncePerFrame, keepEmptyRowMaps } =
    terminalParts();
  const term = new (safeTerminal())({
    theme: termTheme(host.lightTerminal),
    minimumContrastRatio: minimumContrast(host.lightTerminal),
    fontFamily: fontFamily(host.fontName),
    fontSize: host.fontSize,
    cursorBlink: false,
    allowProposedApi: true,
    scrollback: 4000,
    convertEol: false,
    // Links that programs print (OSC 8) open as the plain ones do, without the library's
    // own question and through the same door.
    linkHandler: { activate: (_event, uri) => openWebUrl(host, uri) },
    screenReaderMode: host.screenReader,
    ...(isWindows ? { windowsPty: { backend: "conpty" as const } } : {}),
  });
  const fit = new FitAddon();
  term.loadAddon(fit);
  term.loadAddon(new WebLinksAddon((_event, url) => openWebUrl(host, url)));
  // Emoji and other wide characters take the two cells that the programs count for them.
  term.loadAddon(new Unicode11Addon());
  term.unicode.activeVersion = "11";
  term.open(mount);
  takePastes(mount, term);
  commitOnly(mount, term);
  mouseModeKeepsRightButton(mount, term);
  ownFrames(term, background);
  recycleRows(term);
  scrollOncePerFrame(term);
  keepEmptyRowMaps(term);
  paintBackdrop(term);
  const sub = term.onData(input);
  life.add(() => sub.dispose());
  // Returning false leaves the key to the page's keyboard map.
  term.attachCustomKeyEventHandler((ev) => {
    if (keptFromTerminal(ev, host.altAsMeta)) return false;
    const control = controlOf(ev) ?? metaOf(ev, host.altAsMeta);
    if (control === null) return true;
    if (ev.type === "keydown") {
      ev.preventDefault();
      term.input(control, true);
    }
    return false;
  });
  return { term, fit };
}

// Only web addresses open from a terminal.
function openWebUrl(host: ViewSettings, url: string): void {
  if (/^https?:\/\//i.test(url)) host.openUrl(url);
}

type TerminalClass = ReturnType<typeof terminalParts>["Terminal"];
let SafeTerminal: TerminalClass | null = null;

// The view's one paste: the paste key, a middle click and the web view's Paste all come
// here, and nothing in the text can end the paste or act as a control.
function safeTerminal(): TerminalClass {
  if (SafeTerminal) return SafeTerminal;
  const { Terminal } = terminalParts();
  SafeTerminal = class extends Terminal {
    override paste(data: string): void {
      super.paste(pasteSafe(data));
    }
  };
  return SafeTerminal;
}

// A paste event (the web view's Paste, the paste command) goes through the view's own
// paste rather than the library's handler, which writes the text as it came.
function takePastes(mount: HTMLElement, term: Terminal): void {
  mount.addEventListener(
    "paste",
    (ev) => {
      ev.preventDefault();
      ev.stopPropagation();
      const text = ev.clipboardData?.getData("text/plain") ?? "";
      if (text !== "") term.paste(text);
    },
    true,
  );
}

// While the program reports the mouse, the right button is the program's: no menu opens,
// so its release and the wheel after it reach the program too.
function mouseModeKeepsRightButton(mount: HTMLElement, term: Terminal): void {
  mount.addEventListener(
    "contextmenu",
    (ev) => {
      if (term.modes.mouseTrackingMode === "none") return;
      ev.preventDefault();
      ev.stopPropagation();
    },
    true,
  );
}

// The strip under the last row shows the view's backdrop, which xterm.js leaves black
// whatever the palette: it takes the palette's background.
function paintBackdrop(term: Terminal): void {
  const backdrop = term.element?.querySelector<HTMLElement>(".xterm-viewport");
  const background = term.options.theme?.background;
  if (backdrop && background) backdrop.style.backgroundColor = background;
}

// The agent draws for a dark terminal whatever the palette: on the light one the view
// darkens any colour that would read below 4.5:1 (the dark one already reads, measured on
// the agent's screens), and leaves the dark palette the cost-free path.
function minimumContrast(lightTerminal: boolean): number {
  return lightTerminal ? 4.5 : 1;
}

/** Gives a running view the light or the dark palette. */
export function setPalette(term: Terminal, lightTerminal: boolean): void {
  term.options.theme = termTheme(lightTerminal);
  term.options.minimumContrastRatio = minimumContrast(lightTerminal);
  paintBackdrop(term);
}
