// The terminal view's rows, drawn with the elements they had.
//
// The library's DOM renderer builds every redrawn row from new span elements and drops the
// old ones. The script engine paces its collections by its own objects, for which an element
// is a few dozen bytes, while the engine's native side keeps hundreds of bytes for it until
// then: under scrolled, coloured output in visible tiles (each redraw replaces every row)
// the dropped spans piled up by hundreds of megabytes between collections, and on a busy
// machine the collector ran minutes late, so the web process grew for hours. Here the spans
// a row lets go of, stripped to bare elements, are the ones the next row is built from: a
// redraw makes no new elements beyond what the screen holds more than before. The text inside
// is set by the library as before; its nodes are the native side's own and go at once.

import type { Terminal } from "@xterm/xterm";
import { overlay } from "./overlay";

// About two full screens of a large tile: what a redraw lets go of is taken up by the next.
export const POOL_LIMIT = 8192;

interface RowRenderer {
  _rowFactory?: { _document?: Document };
  _rowElements?: HTMLElement[];
  renderRows?: (start: number, end: number) => void;
}

/**
 * Makes an opened terminal's DOM renderer reuse the span elements of the rows it redraws.
 * Answers false, and changes nothing, when the view draws otherwise or the library is not
 * built this way.
 */
export function recycleRows(term: Terminal): boolean {
  const renderer = (term as unknown as { _core?: { _renderService?: { _renderer?: { value?: RowRenderer } } } })
    ._core?._renderService?._renderer?.value;
  const factory = renderer?._rowFactory;
  const page = factory?._document;
  const render = renderer?.renderRows;
  if (!renderer || !factory || !page || typeof page.createElement !== "function" || typeof render !== "function")
    return false;
  if (!Array.isArray(renderer._rowElements)) return false;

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
  const taken = new WeakSet<HTMLElement>();
  const real = Element.prototype.replaceChildren;
  const takeOn = (row: HTMLElement) => {
    taken.add(row);
    row.replaceChildren = function (...nodes: (Node | string)[]) {
      // The new spans were built before this call, so what the row lets go of serves the next row.
      const from = pool.length;
      for (let child = row.firstElementChild; child; child = child.nextElementSibling) {
        if (pool.length < POOL_LIMIT && child instanceof HTMLSpanElement) pool.push(child);
      }
      real.apply(row, nodes);
      for (let i = from; i < pool.length; i++) bare(pool[i]);
    };
  };
  renderer.renderRows = function (start: number, end: number) {
    const rows = renderer._rowElements ?? [];
    for (let y = start; y <= end && y < rows.length; y++) if (!taken.has(rows[y])) takeOn(rows[y]);
    render.call(renderer, start, end);
  };
  return true;
}

// An element as the page would make it: the library sets its class, style and text anew.
function bare(span: HTMLElement): void {
  if (span.hasAttributes()) {
    span.removeAttribute("class");
    span.removeAttribute("style");
  }
}
