// The terminal library: fetched and compiled when the first tile is made, not at start.
import type { Terminal as TerminalType } from "@xterm/xterm";
import { spacedWindowFrames, spaceWindowFrames } from "./frames";
import { overlay } from "./overlay";

spaceWindowFrames();
export { Terminal } from "@xterm/xterm";
export { FitAddon } from "@xterm/addon-fit";
export { WebLinksAddon } from "@xterm/addon-web-links";
export { Unicode11Addon } from "@xterm/addon-unicode11";
export { recycleRows } from "./rows";
export { keepEmptyRowMaps, scrollOncePerFrame } from "./scrolling";

type AnyWindow = Window & typeof globalThis;

/**
 * Gives an opened terminal frames of its own, background ones while `background()`: the
 * library asks for frames through the window its browser service holds, so that service
 * gets a window whose frame calls are the terminal's own and whose every other member is
 * the page's. Answers false, and changes nothing, when the library is not built that way.
 */
export function ownFrames(term: TerminalType, background: () => boolean): boolean {
  const frames = spacedWindowFrames();
  const service = (term as unknown as { _core?: { _coreBrowserService?: { window?: AnyWindow } } })._core
    ?._coreBrowserService;
  if (!frames || !service || typeof service.window?.requestAnimationFrame !== "function") return false;
  const real = service.window;
  const own = frames.owned(background);
  const view = overlay(real, { requestAnimationFrame: own.request, cancelAnimationFrame: own.cancel });
  Object.defineProperty(service, "window", {
    configurable: true,
    get: () => view,
    // The page has one window: the library sets it again only when reopened in it.
    set: () => {},
  });
  return true;
}
