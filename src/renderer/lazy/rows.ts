// The terminal view's rows, drawn with the elements they had.
//
// The library's DOM renderer builds every redrawn row from new span elements and drops the
// old ones, and redraws every row of the screen whenever it scrolls. The script engine paces
// its collections by its own objects, for which an element is a few dozen bytes, while the
// engine's native side keeps hundreds of bytes for it until then: under scrolled, coloured
// output in visible tiles the dropped spans and their text piled up by hundreds of megabytes
// between collections, and on a busy machine the collector ran minutes late, so the web
// process grew for hours. So here:
// - a row that shows a line the screen showed before, unchanged, is not built again: its
//   element moves to the line's new place (output that scrolls by three lines builds three
//   rows, not the whole screen);
// - the spans a row lets go of, stripped to bare elements, are the ones the next row is
//   built from: a redraw makes no new elements beyond what the screen holds more than before.
// The text inside is set by the library as before; its nodes are the native side's own and go
// at once.

import type { Terminal } from "@xterm/xterm";
import { overlay } from "./overlay";

// About two full screens of a large tile: what a redraw lets go of is taken up by the next.
export const POOL_LIMIT = 8192;

// Cell layout of the library's lines: three words a cell (content, foreground, background).
const CELL_WORDS = 3;
const COMBINED = 0x200000; // in the content word: the cell's text is kept beside the words
const EXTENDED = 0x10000000; // in the background word: underline style and colour, link id

interface Line {
  _data?: Uint32Array;
  _combined?: Record<number, string>;
  _extendedAttrs?: Record<number, { ext?: number; urlId?: number } | undefined>;
}

interface Buffer {
  ybase: number;
  y: number;
  ydisp: number;
  lines: { get(i: number): Line | undefined };
}

interface RowRenderer {
  _rowFactory?: {
    _document?: Document;
    _selectionStart?: unknown;
    _characterJoinerService?: { _characterJoiners?: unknown[] };
    _decorationService?: { decorations?: Iterator<unknown> };
  };
  _rowElements?: HTMLElement[];
  _rowContainer?: HTMLElement;
  _bufferService?: { buffer?: Buffer };
  dimensions?: { css?: { cell?: { width?: number } } };
  renderRows?: (start: number, end: number) => void;
  [key: string]: unknown;
}

// What a row element shows: the line it was built from and a copy of that line's cells.
interface Shown {
  line: Line | null;
  data: Uint32Array;
  extra: unknown[]; // per combined or extended cell: index, text, attributes object, its words
  pass: number; // the redraw that last kept it
}

// Everything but a line's cells that decides how the library draws it: any of these changing
// draws every row anew.
const REDRAW_ALL = [
  "_handleOptionsChanged", // any option: theme, contrast, font, weights, spacing
  "_injectCss", // the theme's colours
  "handleCharSizeChanged",
  "handleDevicePixelRatioChange",
  "handleResize",
  "handleSelectionChanged",
];

/**
 * Makes an opened terminal's DOM renderer keep the rows whose lines have not changed and
 * reuse the span elements of the rows it builds again. Answers false, and changes nothing,
 * when the view draws otherwise or the library is not built this way.
 */
export function recycleRows(term: Terminal): boolean {
  const renderer = (term as unknown as { _core?: { _renderService?: { _renderer?: { value?: RowRenderer } } } })
    ._core?._renderService?._renderer?.value;
  const factory = renderer?._rowFactory;
  const page = factory?._document;
  const render = renderer?.renderRows;
  if (!renderer || !factory || !page || typeof page.createElement !== "function" || typeof render !== "function")
    return false;
  if (!Array.isArray(renderer._rowElements) || !renderer._rowContainer || !renderer._bufferService) return false;

  const pool: HTMLElement[] = [];
  const create = page.createElement.bind(page);
  factory._document = overlay(page, { createElement: takeOrCreate });
  function takeOrCreate(tag: string, options?: ElementCreationOptions): HTMLElement {
    if (tag === "span" && options === undefined) {
      const kept = pool.pop();
      if (kept) return kept;
    }
    return create(tag, options);
  }

  // Row elements come and go with resizes: each is taken on when it is first drawn.
  const shown = new WeakMap<HTMLElement, Shown>();
  const real = Element.prototype.replaceChildren;
  const takeOn = (row: HTMLElement) => {
    shown.set(row, { line: null, data: new Uint32Array(0), extra: [], pass: 0 });
    row.replaceChildren = function (...nodes: (Node | string)[]) {
      // Whatever draws the row (a redraw, a link's underline, a clear), it no longer shows
      // what was noted; a redraw notes it again once it is done.
      shown.get(row)!.line = null;
      // The new spans were built before this call, so what the row lets go of serves the next row.
      const from = pool.length;
      for (let child = row.firstElementChild; child; child = child.nextElementSibling) {
        if (pool.length < POOL_LIMIT && child instanceof HTMLSpanElement) pool.push(child);
      }
      real.apply(row, nodes);
      for (let i = from; i < pool.length; i++) bare(pool[i]);
    };
  };

  let cellWidth: number | undefined;
  const forgetAll = () => {
    for (const row of renderer._rowElements ?? []) {
      const s = shown.get(row);
      if (s) s.line = null;
    }
  };
  // The library tells the renderer of the selection after every scroll, also when there is
  // none: that alone changes no row.
  let selected = false;
  for (const name of REDRAW_ALL) {
    const method = renderer[name];
    if (typeof method !== "function") continue;
    renderer[name] = function (this: unknown, ...args: unknown[]) {
      if (name === "handleSelectionChanged") {
        const now = args[0] != null || args[1] != null;
        if (now || selected) forgetAll();
        selected = now;
      } else forgetAll();
      return (method as (...a: unknown[]) => unknown).apply(renderer, args);
    };
  }

  // The library draws a line differently only where a selection, a decoration or a joined
  // range lies over it; with none, a line's cells alone decide its row.
  const plainScreen = () => {
    if (factory._selectionStart != null) return false;
    if ((factory._characterJoinerService?._characterJoiners?.length ?? 0) > 0) return false;
    const decorations = factory._decorationService?.decorations;
    return !decorations || typeof decorations.next !== "function" || decorations.next().done === true;
  };

  let pass = 0;
  const notes: Shown[] = []; // what the rows of the redrawn range show, in their order before it
  const free: HTMLElement[] = [];
  const target: HTMLElement[] = [];
  const build: boolean[] = [];
  renderer.renderRows = function (start: number, end: number) {
    const rows = renderer._rowElements ?? [];
    const buffer = renderer._bufferService?.buffer;
    end = Math.min(end, rows.length - 1);
    for (let y = start; y <= end; y++) if (!shown.has(rows[y])) takeOn(rows[y]);
    const width = renderer.dimensions?.css?.cell?.width;
    if (width !== cellWidth) {
      cellWidth = width;
      forgetAll();
    }
    if (!buffer || !plainScreen()) {
      // Drawn with what lies over them, these rows are built anew once it has gone.
      forgetAll();
      render.call(renderer, start, end);
      return;
    }
    const cursorRow = buffer.ybase + buffer.y;

    // Rows whose line is still on screen, unchanged, go with it. A scroll moves every line by
    // as many rows: where the last one came from is looked at first.
    pass++;
    target.length = 0;
    build.length = 0;
    notes.length = 0;
    for (let y = start; y <= end; y++) notes.push(shown.get(rows[y]!)!);
    let moved = 0;
    for (let y = start; y <= end; y++) {
      const line = buffer.lines.get(y + buffer.ydisp);
      let from = -1;
      if (line && y + buffer.ydisp !== cursorRow) {
        from = y + moved;
        if (from < start || from > end || notes[from - start]!.line !== line) {
          from = -1;
          for (let i = 0; i < notes.length; i++) {
            if (notes[i]!.line === line) {
              from = start + i;
              break;
            }
          }
        }
      }
      const kept = from >= 0 ? notes[from - start]! : undefined;
      if (kept && same(kept, line!)) {
        kept.pass = pass;
        moved = from - y;
        target.push(rows[from]!);
        build.push(false);
      } else {
        target.push(rows[y]!); // a placeholder until the free rows are handed out
        build.push(true);
      }
    }
    free.length = 0;
    for (let y = start; y <= end; y++) if (notes[y - start]!.pass !== pass) free.push(rows[y]!);
    let taken = 0;
    for (let i = 0; i < target.length; i++) if (build[i]) target[i] = free[taken++]!;

    // Put the elements in their new order, moving as few as a scroll needs.
    const container = renderer._rowContainer!;
    const after = end + 1 < rows.length ? rows[end + 1] : null;
    for (let y = end; y >= start; y--) {
      const want = target[y - start]!;
      const next = y === end ? after : target[y - start + 1]!;
      if (want.nextElementSibling !== next || want.parentNode !== container) container.insertBefore(want, next);
      rows[y] = want;
    }

    // Build the rest, in runs.
    for (let y = start; y <= end; y++) {
      if (!build[y - start]) continue;
      let last = y;
      while (last + 1 <= end && build[last + 1 - start]) last++;
      render.call(renderer, y, last);
      note(y, last);
      y = last;
    }
  };

  // Notes what the rows just built show; the cursor's row is always built again.
  function note(start: number, end: number): void {
    const rows = renderer!._rowElements ?? [];
    const buffer = renderer!._bufferService?.buffer;
    if (!buffer) return;
    const cursorRow = buffer.ybase + buffer.y;
    for (let y = start; y <= end && y < rows.length; y++) {
      const s = shown.get(rows[y]);
      if (!s) continue;
      const line = buffer.lines.get(y + buffer.ydisp);
      s.line = null;
      if (!line || !line._data || y + buffer.ydisp === cursorRow) continue;
      if (s.data.length !== line._data.length) s.data = new Uint32Array(line._data.length);
      s.data.set(line._data);
      s.extra.length = 0;
      const data = line._data;
      for (let i = 0; i < data.length; i += CELL_WORDS) {
        const combined = (data[i]! & COMBINED) !== 0;
        const extended = (data[i + 2]! & EXTENDED) !== 0;
        if (!combined && !extended) continue;
        const x = i / CELL_WORDS;
        const ext = extended ? line._extendedAttrs?.[x] : undefined;
        s.extra.push(x, combined ? line._combined?.[x] : undefined, ext, ext?.ext, ext?.urlId);
      }
      s.line = line;
    }
  }
  return true;
}

// Whether the line holds what its row was built from.
function same(s: Shown, line: Line): boolean {
  const data = line._data;
  if (!data || data.length !== s.data.length) return false;
  const copy = s.data;
  for (let i = 0; i < data.length; i++) if (data[i] !== copy[i]) return false;
  const extra = s.extra;
  for (let k = 0; k < extra.length; k += 5) {
    const x = extra[k] as number;
    const ext = line._extendedAttrs?.[x];
    if (line._combined?.[x] !== extra[k + 1] || ext !== extra[k + 2]) return false;
    if (ext && (ext.ext !== extra[k + 3] || ext.urlId !== extra[k + 4])) return false;
  }
  return true;
}

// An element as the page would make it: the library sets its class, style and text anew.
function bare(span: HTMLElement): void {
  if (span.hasAttributes()) {
    span.removeAttribute("class");
    span.removeAttribute("style");
  }
}
