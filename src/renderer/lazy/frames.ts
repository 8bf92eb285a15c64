// The terminals' redraws under sustained output, spaced out.
//
// Under a flood the terminal library asks for the next frame as soon as one is drawn, and
// laying out and painting a full terminal took the web engine 15-20 ms a frame: the page
// drew ~34 frames a second and parsed output only in the time left, about a quarter.
// Once frames have been asked for back to back for a while, a frame waits until `gap` ms
// after the last one; a frame asked for soon after the user's own input is never held, so
// typing echoes at once, beside a flood too. The terminal library is the page's only user
// of animation frames; this module stands between them.
//
// A terminal in the background (not the one the user types into) asks through frames of
// its own: they are spaced under sustained output whatever the input, and they wait while
// the user's input is being echoed, so the typed terminal's frame is drawn alone.

export interface FrameClock {
  now(): number;
  request(step: (t: number) => void): number;
  cancel(id: number): void;
}

export interface Spacing {
  soon: number; // a frame asked for within this many ms of the last one follows it back to back
  streak: number; // after this many ms of frames back to back, frames are spaced
  gap: number; // the least time between spaced frames
  input: number; // for this long after a key, a pointer press or a wheel turn, nothing waits
  hold: number; // for this long after such input, background frames wait
}

export const SPACING: Spacing = { soon: 50, streak: 250, gap: 100, input: 150, hold: 60 };

/** requestAnimationFrame and cancelAnimationFrame that space frames out under sustained output. */
export function spacedFrames(clock: FrameClock, spacing: Spacing = SPACING) {
  let last = -Infinity; // when the last frame ran
  let lastBackground = -Infinity; // when the last background frame ran
  let streakFrom = -Infinity;
  let backgroundFrom = -Infinity;
  let lastInput = -Infinity;
  let nextId = 0;
  const live = new Map<number, number>(); // our id -> the clock's pending request

  const ask = (cb: FrameRequestCallback, background: () => boolean): number => {
    const id = ++nextId;
    const asked = clock.now();
    // The background's streak is its own: the typed terminal's lone frames do not end it.
    let spaced: boolean;
    if (background()) {
      if (asked - lastBackground > spacing.soon) backgroundFrom = asked;
      spaced = asked - backgroundFrom >= spacing.streak;
    } else {
      if (asked - last > spacing.soon) streakFrom = asked;
      spaced = asked - streakFrom >= spacing.streak;
    }
    const step = (t: number) => {
      const sinceInput = clock.now() - lastInput;
      let held: boolean;
      if (background()) {
        held = sinceInput < spacing.hold || (spaced && t !== lastBackground && t - lastBackground < spacing.gap);
      } else {
        held = spaced && t !== last && t - last < spacing.gap && sinceInput > spacing.input;
      }
      if (held) {
        live.set(id, clock.request(step));
        return;
      }
      live.delete(id);
      last = t;
      if (background()) lastBackground = t;
      cb(t);
    };
    live.set(id, clock.request(step));
    return id;
  };
  const never = () => false;
  const request = (cb: FrameRequestCallback): number => ask(cb, never);
  const cancel = (id: number): void => {
    const pending = live.get(id);
    if (pending === undefined) return;
    live.delete(id);
    clock.cancel(pending);
  };
  const input = (): void => {
    lastInput = clock.now();
  };
  /** Frame calls for one terminal, whose frames are background ones while `background()`. */
  const owned = (background: () => boolean) => ({
    request: (cb: FrameRequestCallback) => ask(cb, background),
    cancel,
  });
  return { request, cancel, input, owned };
}

let windowFrames: ReturnType<typeof spacedFrames> | null = null;

/** Puts the spaced frames in place of the window's own, once. */
export function spaceWindowFrames(): void {
  const w = window as Window & { zkSpacedFrames?: true };
  if (w.zkSpacedFrames || typeof w.requestAnimationFrame !== "function") return;
  w.zkSpacedFrames = true;
  const own = { request: w.requestAnimationFrame.bind(w), cancel: w.cancelAnimationFrame.bind(w) };
  const frames = spacedFrames({ now: () => performance.now(), request: own.request, cancel: own.cancel });
  windowFrames = frames;
  w.requestAnimationFrame = frames.request;
  w.cancelAnimationFrame = frames.cancel;
  for (const kind of ["keydown", "pointerdown", "wheel", "paste"]) {
    w.addEventListener(kind, frames.input, { capture: true, passive: true });
  }
}

/** The window's spaced frames, once in place. */
export function spacedWindowFrames(): ReturnType<typeof spacedFrames> | null {
  return windowFrames;
}
