// The wall's periodic work, each kind running only while it can have something to do, so
// that an idle wall does not wake: the push tick while the wall is paired, the socket tick
// while a phone listens on a joined link, the setup probe until the agent is ready (and
// not while the page is hidden), the AI titles while there is an agent tile to name. Each
// is re-examined whenever what it depends on may have changed (`wakeTimers`).

import type { Tile } from "../tile";
import type { SetupState } from "./setup_state";
import type { StateRecord } from "./state";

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

/** What the periodic work runs, and what tells whether each kind can have something to do. */
export interface TimersWall {
  readonly state: StateRecord;
  readonly setup: SetupState;
  readonly claudePath: string | null;
  readonly tiles: readonly Tile[];
  readonly titles: { tick(): Promise<void> };
  readonly remote: { tick(): Promise<void>; fastTick(): Promise<void>; readonly link: { readonly joined: boolean; readonly phones: number } };
  readonly agent: { probe(): Promise<void> };
}

const pageHidden = () => typeof document !== "undefined" && document.visibilityState === "hidden";

export class Timers {
  private repeaters: { titles: Repeater; push: Repeater; socket: Repeater; setup: Repeater } | null = null;

  constructor(private readonly wall: TimersWall) {}

  /** Starts the periodic work (once, at the end of the boot). */
  start(): void {
    if (this.repeaters) return;
    const w = this.wall;
    this.repeaters = {
      titles: new Repeater(TITLES_EVERY_MS, () => w.titles.tick()),
      push: new Repeater(PUSH_TICK_MS, () => w.remote.tick()),
      socket: new Repeater(SOCKET_TICK_MS, () => w.remote.fastTick()),
      setup: new Repeater(SETUP_EVERY_MS, () => w.agent.probe()),
    };
    if (typeof document !== "undefined") {
      document.addEventListener("visibilitychange", () => {
        // What changed while the page was hidden shows at once.
        if (!pageHidden() && w.setup.stage !== "ready") tick(() => w.agent.probe());
        this.wake();
      });
    }
    this.wake();
  }

  /** Starts or stops each kind of periodic work by whether it can have something to do. */
  wake(): void {
    const t = this.repeaters;
    if (!t) return;
    const w = this.wall;
    const s = w.state;
    const ready = w.setup.stage === "ready";
    t.titles.want(s.aiTitles === true && ready && w.claudePath !== null && w.tiles.some((x) => !x.isShell));
    t.push.want(!!s.remoteToken);
    t.socket.want(!!s.remoteKey && w.remote.link.joined && w.remote.link.phones > 0);
    t.setup.want(!ready && !pageHidden());
  }
}
