// What a paste may carry into a session. Pasted text comes from web pages and chats: an ESC
// inside it could end a bracketed paste early and have the rest typed as keys, so every
// control except tab, line feed and carriage return is shown as its picture instead, as the
// desktop's terminals show it. No DOM.

const PICTURE_DEL = "\u2421";
const PICTURE_ESC = "\u241b";

// C0 (but tab, line feed, carriage return), DEL and C1.
const CONTROLS = /[\x00-\x08\x0b\x0c\x0e-\x1f\x7f-\x9f]/g;

function picture(c: string): string {
  const code = c.charCodeAt(0);
  if (code < 0x20) return String.fromCharCode(0x2400 + code);
  if (code === 0x7f) return PICTURE_DEL;
  // A C1 control is the 7-bit ESC with a letter: shown as both.
  return PICTURE_ESC + String.fromCharCode(code - 0x40);
}

/** The text with every control that could act on the terminal replaced by a visible character. */
export function pasteSafe(text: string): string {
  return text.replace(CONTROLS, picture);
}

/** The text as one bracketed paste, safe to bracket. */
export function bracketedPaste(text: string): string {
  return "\x1b[200~" + pasteSafe(text) + "\x1b[201~";
}
