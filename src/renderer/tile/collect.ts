// Prompts the page's garbage collector while terminals draw.
//
// Each redraw of a terminal view replaces its rows' elements. The script engine paces its
// collections by the memory its own objects take, and an element costs it a few dozen
// bytes against the hundreds the engine's native side keeps for it until the element's
// script object is collected: under sustained, scrolled, coloured output the old rows piled
// up by hundreds of megabytes between collections and were kept at rest. A large buffer
// that is let go at once counts as memory in the engine's pacing (its pages are never
// touched), so allocating one after many drawn rows makes the collector run soon. Nothing
// is scheduled while nothing draws. No DOM.

export const ROWS_PER_PROMPT = 4000;
export const PROMPT_SPACING_MS = 1000;
// Once drawing stops, one more prompt a little later when a good many rows were drawn
// since the last: what they left goes too.
export const REST_PROMPT_MS = 2000;
export const REST_PROMPT_ROWS = 400;
export const PROMPT_BYTES = 128 << 20;

export interface CollectClock {
  now(): number;
  later(fn: () => void, ms: number): () => void;
}

export function drawnRowsCollector(prompt: () => void, clock: CollectClock) {
  let rows = 0;
  let last = -Infinity;
  let cancelRest: (() => void) | null = null;
  const fire = () => {
    rows = 0;
    last = clock.now();
    prompt();
  };
  const rest = () => {
    cancelRest = null;
    if (rows >= REST_PROMPT_ROWS) fire();
  };
  return (drawn: number): void => {
    rows += drawn;
    if (rows >= ROWS_PER_PROMPT && clock.now() - last >= PROMPT_SPACING_MS) fire();
    cancelRest?.();
    cancelRest = clock.later(rest, REST_PROMPT_MS);
  };
}

function promptCollector(): void {
  try {
    // Allocated and dropped: only its size counts.
    void new ArrayBuffer(PROMPT_BYTES);
  } catch {
    // no address space for it now: the collector runs on its own
  }
}

/** Notes `rows` rows drawn by any terminal view of the page. */
export const noteDrawnRows = drawnRowsCollector(promptCollector, {
  now: () => performance.now(),
  later: (fn, ms) => {
    const h = setTimeout(fn, ms);
    return () => clearTimeout(h);
  },
});
