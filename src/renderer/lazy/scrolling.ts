// Less of the terminal library's work for each line that output scrolls.
//
// On every line feed at the bottom of the screen the library brings its scroll bar up to
// date (two new scroll states and their events), and each recycled scrollback row gets two
// new empty maps. Under sustained output that was most of what the page allocated: a few
// hundred bytes a line, hundreds of thousands of lines a second across a wall of tiles,
// and the row maps lived just long enough to outlast the engine's young collections. The
// scroll bar is drawn once a frame anyway, so it is brought up to date once a frame; a
// row whose maps are empty and stay empty keeps them.

import type { Terminal } from "@xterm/xterm";

interface Viewport {
  _sync?: (...args: unknown[]) => void;
  _renderService?: { addRefreshCallback?: (run: () => void) => number };
}

interface Row {
  _combined?: Record<string, unknown>;
  _extendedAttrs?: Record<string, unknown>;
  _data?: Uint32Array;
  copyFrom?: (row: Row) => void;
}

interface Core {
  _viewport?: Viewport;
  buffer?: { lines?: { length: number; get(i: number): Row | undefined } };
}

function isEmpty(map: Record<string, unknown>): boolean {
  for (const _ in map) return false;
  return true;
}

/**
 * Makes an opened terminal bring its scroll bar up to date once a frame rather than on every
 * line that scrolls. Answers false, and changes nothing, when the library is not built so.
 */
export function scrollOncePerFrame(term: Terminal): boolean {
  const viewport = (term as unknown as { _core?: Core })._core?._viewport;
  const sync = viewport?._sync;
  const frames = viewport?._renderService;
  if (!viewport || typeof sync !== "function" || typeof frames?.addRefreshCallback !== "function") return false;
  let queued = false;
  viewport._sync = function (this: Viewport, ...args: unknown[]) {
    // Only the buffer's scroll calls it bare; every other caller already waits for a frame
    // or asks for a position of its own.
    if (args.length > 0) return sync.apply(this, args);
    if (queued) return;
    queued = true;
    frames.addRefreshCallback!(() => {
      queued = false;
      sync.call(this);
    });
  };
  return true;
}

const kept = new WeakSet<object>();

/**
 * Lets the terminal library's scrollback rows keep their empty maps when a row is recycled
 * for a new line that has none either. The rows' class is shared by every terminal of the
 * page: it is changed once. Answers false, and changes nothing, when the library is not
 * built so.
 */
export function keepEmptyRowMaps(term: Terminal): boolean {
  const lines = (term as unknown as { _core?: Core })._core?.buffer?.lines;
  const row = lines && lines.length > 0 ? lines.get(0) : undefined;
  const proto = row ? (Object.getPrototypeOf(row) as Row) : undefined;
  if (!row || !proto || typeof proto.copyFrom !== "function") return false;
  if (kept.has(proto)) return true;
  if (!(row._data instanceof Uint32Array) || typeof row._combined !== "object" || typeof row._extendedAttrs !== "object")
    return false;
  const copy = proto.copyFrom;
  proto.copyFrom = function (this: Row, from: Row) {
    const combined = this._combined;
    const extended = this._extendedAttrs;
    copy.call(this, from);
    const stayEmpty = isEmpty(this._combined!) && isEmpty(this._extendedAttrs!);
    if (combined && extended && stayEmpty && isEmpty(combined) && isEmpty(extended)) {
      this._combined = combined;
      this._extendedAttrs = extended;
    }
  };
  kept.add(proto);
  return true;
}
