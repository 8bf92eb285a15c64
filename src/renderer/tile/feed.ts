// Output of the tiles the user is not typing into is handed to their terminals in turns,
// a bounded piece at a time, and none shortly after the user's input: each terminal parses
// what it holds in slices of its own timer, so nine streaming tiles each holding a flood
// put nine slices before the typed tile's echo. The tile typed into gets its output at
// once. Nothing is dropped: a piece is acknowledged to the host once parsed, and the host
// reads no more of a session than its flow allows, so what waits here stays bounded.

import { acknowledge } from "./ack";

export interface FeedClock {
  now(): number;
  later(run: () => void, ms: number): void;
}

export interface FeedLimits {
  piece: number; // UTF-16 units handed to a background terminal at a time (one event may be more)
  turn: number; // units a background terminal is handed, piece after piece, before the next one's turn
  lanes: number; // background terminals parsing at once
  hold: number; // ms after the user's input during which no background piece is handed on
  typing: number; // ms after the user's input during which every piece waits for a turn of its own
}

export const FEED: FeedLimits = { piece: 64 * 1024, turn: 512 * 1024, lanes: 2, hold: 80, typing: 1000 };

/** Hands `text` to the terminal; `parsed` is called once the terminal has taken it in. */
export type Write = (text: string, parsed: () => void) => void;

interface Queue {
  id: string;
  write: Write;
  parts: string[];
  units: number;
  busy: boolean;
  turn: number; // units handed on in this turn
}

export class OutputFeed {
  private foreground: string | null = null;
  private inputAt = -Infinity;
  // By terminal: a tile started again under the same id has a queue of its own.
  private readonly queues = new Map<Write, Queue>();
  private lanes = 0;
  private waking = false;

  constructor(
    private readonly clock: FeedClock,
    private readonly ack: (id: string, units: number) => void,
    private readonly limits: FeedLimits = FEED,
  ) {}

  /** The tile the user types into: its output is never held. */
  setForeground(id: string | null): void {
    if (id === this.foreground) return;
    this.foreground = id;
    for (const q of this.queues.values()) if (q.id === id && q.units > 0) this.hand(q, q.units);
  }

  isBackground(id: string): boolean {
    return id !== this.foreground;
  }

  /** The user pressed a key, pasted or clicked: hold the background back for a moment. */
  input(): void {
    this.inputAt = this.clock.now();
  }

  put(id: string, text: string, write: Write): void {
    let q = this.queues.get(write);
    if (!q) this.queues.set(write, (q = { id, write, parts: [], units: 0, busy: false, turn: 0 }));
    q.parts.push(text);
    q.units += text.length;
    if (id === this.foreground) {
      // Whatever waited from when it was in the background goes first, in order.
      this.hand(q, q.units);
      return;
    }
    this.pump();
  }

  /** The terminal is gone: what waits for it is dropped and its lane freed. */
  drop(write: Write): void {
    const q = this.queues.get(write);
    if (!q) return;
    this.queues.delete(write);
    if (q.busy) {
      q.busy = false;
      this.lanes--;
      this.pump();
    }
  }

  /** Units waiting for the terminal, not yet handed to it. */
  waiting(write: Write): number {
    return this.queues.get(write)?.units ?? 0;
  }

  private hand(q: Queue, max: number, again = false): void {
    let n = 0;
    let count = 0;
    while (count < q.parts.length && (count === 0 || n + q.parts[count]!.length <= max)) n += q.parts[count++]!.length;
    const text = count === 1 ? q.parts[0]! : q.parts.slice(0, count).join("");
    q.parts.splice(0, count);
    q.units -= n;
    const background = q.id !== this.foreground;
    if (background && !again) {
      q.busy = true;
      this.lanes++;
    }
    q.write(text, () => {
      this.ack(q.id, n);
      if (!background || !q.busy || this.queues.get(q.write) !== q) return;
      // Handed on from inside the terminal's own parsing, the next piece is parsed in the
      // same slice of its time: no timer's wait between pieces. While the user types, a
      // slice that long would keep the echo waiting, so each piece waits for its turn.
      q.turn += n;
      const typing = this.clock.now() - this.inputAt < this.limits.typing;
      if (q.units > 0 && q.turn < this.limits.turn && q.id !== this.foreground && !typing) {
        this.hand(q, this.limits.piece, true);
        return;
      }
      q.busy = false;
      q.turn = 0;
      this.lanes--;
      // Its turn is over: served last next time round.
      this.queues.delete(q.write);
      this.queues.set(q.write, q);
      this.pump();
    });
  }

  private pump(): void {
    if (this.waking) return;
    const wait = this.inputAt + this.limits.hold - this.clock.now();
    if (wait > 0) {
      this.waking = true;
      this.clock.later(() => {
        this.waking = false;
        this.pump();
      }, wait);
      return;
    }
    while (this.lanes < this.limits.lanes) {
      let next: Queue | undefined;
      for (const q of this.queues.values()) {
        if (!q.busy && q.units > 0 && q.id !== this.foreground) {
          next = q;
          break;
        }
      }
      if (!next) return;
      this.hand(next, this.limits.piece);
    }
  }
}

let pageFeed: OutputFeed | null = null;

/** The page's one feed; the first call starts listening for the user's input. */
export function outputFeed(): OutputFeed {
  if (pageFeed) return pageFeed;
  const feed = new OutputFeed(
    { now: () => performance.now(), later: (run, ms) => void setTimeout(run, ms) },
    acknowledge,
  );
  for (const kind of ["keydown", "pointerdown", "paste"]) {
    window.addEventListener(kind, () => feed.input(), { capture: true, passive: true });
  }
  return (pageFeed = feed);
}
