// The interface's text shortener for titles, labels and one-line values.
// Lengths count UTF-16 code units, as the page's strings do.

// Tab, LF, VT, FF, CR, blank, NBSP, Ogham space, the U+2000 spaces, line and paragraph
// separators, narrow NBSP, medium mathematical space, ideographic space and the BOM.
const WHITESPACE_RUNS = /[\t\n\v\f\r \u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000\ufeff]+/g;

// What a cut text may not end with before the ellipsis.
const TRAILING_SEPARATORS = /[ ,.:;-]+$/;

export const ELLIPSIS = "\u2026";

// True for the first half of a surrogate pair.
export function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

// True for the second half of a surrogate pair.
export function isLowSurrogate(code: number): boolean {
  return code >= 0xdc00 && code <= 0xdfff;
}

// Collapses white-space runs to one blank and trims; a text longer than `max` keeps its first
// max-1 code units without trailing separators and gets "…". A cut never leaves half of a
// surrogate pair behind (shortened texts go to the host as UTF-8): the whole character goes.
export function shorten(text: string, max = 68): string {
  if (max < 1) return "";
  const s = text.replace(WHITESPACE_RUNS, " ").trim();
  if (s.length <= max) return s;
  let end = Math.max(0, max - 1);
  if (end > 0 && isHighSurrogate(s.charCodeAt(end - 1))) end--;
  return s.slice(0, end).replace(TRAILING_SEPARATORS, "") + ELLIPSIS;
}
