// Libraries that the first paint does not need. Each is its own script beside app.js, loaded
// once on first use; a failed load is tried again on the next use.

type TermParts = typeof import("./term");
type QrParts = typeof import("./qr");
type RealtimeParts = typeof import("./realtime");
type WebglParts = typeof import("./webgl");

function once<T>(load: () => Promise<T>): { get: () => Promise<T>; now: () => T | null } {
  let value: T | null = null;
  let pending: Promise<T> | null = null;
  return {
    get: () =>
      (pending ??= load().then(
        (v) => (value = v),
        (e) => {
          pending = null;
          throw e;
        },
      )),
    now: () => value,
  };
}

const term = once<TermParts>(() => import("./term"));
const qr = once<QrParts>(() => import("./qr"));
const realtime = once<RealtimeParts>(() => import("./realtime"));
const webgl = once<WebglParts>(() => import("./webgl"));

const ignore = (): void => undefined;

/**
 * Loads the terminal library, and the WebGL renderer once `webglWanted` says so (the
 * terminals draw with the DOM when that does not load); resolves at once when they are
 * already there.
 */
export function loadTerminal(webglWanted: Promise<boolean> = Promise.resolve(false)): Promise<TermParts> {
  const renderer = webglWanted.then((wanted) => (wanted ? webgl.get().then(ignore, ignore) : undefined), ignore);
  return Promise.all([term.get(), renderer]).then(([parts]) => parts);
}

/** The terminal library, once `loadTerminal` has resolved. */
export function terminalParts(): TermParts {
  const parts = term.now();
  if (!parts) throw new Error("the terminal library is not loaded");
  return parts;
}

/** The WebGL renderer, when it was chosen and has loaded. */
export const webglParts = webgl.now;

export const loadQr = qr.get;
export const loadRealtime = realtime.get;
export const realtimeParts = realtime.now;
