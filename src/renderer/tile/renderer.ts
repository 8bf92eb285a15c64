// Which renderer draws a tile's terminal. Where the host chose WebGL (a GPU), `loadTerminalView`
// brought the WebGL renderer and a terminal draws with it while it can; else, and whenever
// WebGL fails, it draws with the DOM, which the library falls back to by itself.
//
// The web engine keeps only 16 WebGL contexts live on a page and takes the least recently
// drawn one's away past that (an ended tile's too, until its garbage is collected), while a
// wall can hold more tiles: at most WEBGL_TERMINALS terminals draw with WebGL at once (a
// tile that ends gives its turn back), the others with the DOM.
import type { Terminal } from "@xterm/xterm";
import { ipc } from "../ipc";
import { loadTerminal, terminalParts, webglParts } from "../lazy";
import type { Lifetime } from "./lifetime";

export const WEBGL_TERMINALS = 12;
let live = 0;

// The host says which renderer suits the machine; without an answer the terminals use the DOM.
let webglWanted: Promise<boolean> | null = null;

/** Loads the terminal library, with the WebGL renderer where the host chose it. */
export function loadTerminalView(): ReturnType<typeof loadTerminal> {
  webglWanted ??= ipc.termRenderer().then(
    (name) => name === "webgl",
    () => false,
  );
  return loadTerminal(webglWanted);
}

/** Draws an opened terminal with WebGL where that was chosen and a context is free. */
export function chooseRenderer(term: Terminal, life: Lifetime, note: (line: string) => void): void {
  const parts = webglParts();
  if (!parts || life.disposed) return;
  if (live >= WEBGL_TERMINALS) {
    note(`drawn with DOM: ${WEBGL_TERMINALS} terminals already draw with WebGL`);
    return;
  }
  let addon: InstanceType<typeof parts.WebglAddon> | undefined;
  try {
    addon = new parts.WebglAddon();
    term.loadAddon(addon);
  } catch (e) {
    addon?.dispose();
    note(`drawn with DOM: WebGL did not start (${e instanceof Error ? e.message : String(e)})`);
    return;
  }
  const webgl = addon;
  live++;
  let held = true;
  const release = () => {
    if (!held) return;
    held = false;
    live--;
    // Its buffers go now rather than when the page's garbage is next collected.
    for (const canvas of term.element?.querySelectorAll("canvas") ?? []) {
      canvas.getContext("webgl2")?.getExtension("WEBGL_lose_context")?.loseContext();
    }
    webgl.dispose();
    // The library draws with a new DOM renderer now: its rows too keep their elements.
    if (!life.disposed) terminalParts().recycleRows(term);
  };
  const lost = webgl.onContextLoss(() => {
    if (life.disposed) return;
    release();
    note("drawn with DOM: its WebGL context was lost");
  });
  life.add(() => {
    lost.dispose();
    release();
  });
  note("drawn with WebGL");
}
