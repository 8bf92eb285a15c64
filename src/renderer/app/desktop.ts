// Habits of the Linux desktop's terminals: a middle click pastes the primary selection,
// and the terminals read out their text while the desktop says a screen reader runs.

import { readPrimary, watchScreenReader } from "../platform";
import { isOpen } from "../sheets";
import { App, extendApp, onConstruct, type AppTile } from "./app";

declare module "./app" {
  interface App {
    /** The desktop says a screen reader runs: the terminals keep their text readable for it. */
    screenReader: boolean;
    bindDesktop(): Promise<void>;
    pastePrimary(tile: AppTile): void;
  }
}

onConstruct((app) => {
  app.screenReader = false;
});

function terminalAt(app: App, target: EventTarget | null): AppTile | undefined {
  if (!(target instanceof Element) || !target.closest(".term-mount")) return undefined;
  return app.tiles.find((t) => t.el.contains(target));
}

extendApp({
  async bindDesktop(this: App): Promise<void> {
    // The web view's own middle-click paste would take the clipboard: the wall pastes instead.
    document.addEventListener(
      "mouseup",
      (e) => {
        if (e.button !== 1) return;
        const t = terminalAt(this, e.target);
        if (!t) return;
        e.preventDefault();
        // A program that asked for the mouse gets the click itself; Shift still pastes.
        if (t.term.modes.mouseTrackingMode !== "none" && !e.shiftKey) return;
        this.pastePrimary(t);
      },
      true,
    );

    const apply = (on: boolean) => {
      this.screenReader = on;
      for (const t of this.tiles) t.setScreenReader(on);
    };
    // Where the desktop cannot tell, no screen reader is assumed.
    apply(await watchScreenReader(apply).catch(() => false));
  },

  pastePrimary(this: App, t: AppTile): void {
    if (isOpen()) return;
    if (t !== this.focused) this.focus(t);
    readPrimary().then(
      (text) => {
        if (text && this.tiles.includes(t)) t.pasteText(text);
      },
      (e: unknown) => this.log(`paste: ${String(e)}`),
    );
  },
});
