// The wall's periodic work, each kind running only while it can have something to do, so
// that an idle wall does not wake: the push tick while the wall is paired, the socket tick
// while a phone listens on a joined link, the setup probe until the agent is ready (and
// not while the page is hidden), the AI titles while there is an agent tile to name. Each
// is re-examined whenever what it depends on may have changed (`wakeTimers`).

import { App, extendApp, onConstruct } from "./app";

export const TITLES_EVERY_MS = 5000;
export const PUSH_TICK_MS = 2000;
export const SOCKET_TICK_MS = 500;
export const SETUP_EVERY_MS = 3000;

// Runs a periodic step; a failure of one tick never stops the page.
export function tick(fn: () => unknown): void {
  try {
    const r = fn();
    if (r instanceof Promise) r.catch((e) => console.error(e));
  } catch (e) {
    console.error(e);
  }
}

/** An interval that runs only while it is wanted. No DOM. */
export class Repeater {
  private handle: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly ms: number,
    private readonly step: () => unknown,
  ) {}

  get running(): boolean {
    return this.handle !== null;
  }

  /** Starts or stops the interval; a running one goes on at its own pace. */
  want(on: boolean): void {
    if (on && this.handle === null) {
      this.handle = setInterval(() => tick(this.step), this.ms);
    } else if (!on && this.handle !== null) {
      clearInterval(this.handle);
      this.handle = null;
    }
  }
}

declare module "./app" {
  interface App {
    timers: { titles: Repeater; push: Repeater; socket: Repeater; setup: Repeater } | null;
    /** Starts the periodic work (once, at the end of the boot). */
    startTimers(): void;
    /** Starts or stops each kind of periodic work by whether it can have something to do. */
    wakeTimers(): void;
  }
}

onConstruct((app) => {
  app.timers = null;
});

const pageHidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

extendApp({
  startTimers(this: App): void {
    if (this.timers) return;
    this.timers = {
      titles: new Repeater(TITLES_EVERY_MS, () => this.titles.tick()),
      push: new Repeater(PUSH_TICK_MS, () => this.remote.tick()),
      socket: new Repeater(SOCKET_TICK_MS, () => this.remote.fastTick()),
      setup: new Repeater(SETUP_EVERY_MS, () => this.probeSetup()),
    };
    if (typeof document !== "undefined") {
      document.addEventListener("visibilitychange", () => {
        // What changed while the page was hidden shows at once.
        if (!pageHidden() && this.setup.stage !== "ready") tick(() => this.probeSetup());
        this.wakeTimers();
      });
    }
    this.wakeTimers();
  },

  wakeTimers(this: App): void {
    const t = this.timers;
    if (!t) return;
    const s = this.state;
    const ready = this.setup.stage === "ready";
    t.titles.want(s.aiTitles === true && ready && this.claudePath !== null && this.tiles.some((x) => !x.isShell));
    t.push.want(!!s.remoteToken);
    t.socket.want(!!s.remoteKey && this.remote.link.joined && this.remote.link.phones > 0);
    t.setup.want(!ready && !pageHidden());
  },
});
