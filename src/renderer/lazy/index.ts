// Libraries that the first paint does not need. Each is its own script beside app.js, loaded
// once on first use; a failed load is tried again on the next use.

type TermParts = typeof import("./term");
type QrParts = typeof import("./qr");
type RealtimeParts = typeof import("./realtime");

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

/** Loads the terminal library; resolves at once when it is already there. */
export const loadTerminal = term.get;
/** The terminal library, once `loadTerminal` has resolved. */
export function terminalParts(): TermParts {
  const parts = term.now();
  if (!parts) throw new Error("the terminal library is not loaded");
  return parts;
}

export const loadQr = qr.get;
export const loadRealtime = realtime.get;
export const realtimeParts = realtime.now;
