// Terminal palettes and the font list of the terminal view. No DOM.

export interface TermPalette {
  background: string;
  foreground: string;
  cursor: string;
  selectionBackground: string;
  black: string;
  red: string;
  green: string;
  yellow: string;
  blue: string;
  magenta: string;
  cyan: string;
  white: string;
  brightBlack: string;
  brightRed: string;
  brightGreen: string;
  brightYellow: string;
  brightBlue: string;
  brightMagenta: string;
  brightCyan: string;
  brightWhite: string;
}

export const TERM_DARK: Readonly<TermPalette> = Object.freeze({
  background: "#111113",
  foreground: "#E4E4E7",
  cursor: "#EDEDEF",
  selectionBackground: "rgba(233,235,237,0.22)",
  black: "#1A1A1E",
  red: "#D07A7A",
  green: "#8FBF7F",
  yellow: "#D4B172",
  blue: "#7AA2E0",
  magenta: "#B48EAD",
  cyan: "#7FC2C2",
  white: "#D6D6DA",
  brightBlack: "#4A4A52",
  brightRed: "#E39B9B",
  brightGreen: "#A8D49A",
  brightYellow: "#E6C88E",
  brightBlue: "#9ABBEA",
  brightMagenta: "#C9A9C4",
  brightCyan: "#9ED6D6",
  brightWhite: "#F0F0F3",
});

export const TERM_LIGHT: Readonly<TermPalette> = Object.freeze({
  background: "#FFFFFF",
  foreground: "#1A1A1E",
  cursor: "#1A1A1E",
  selectionBackground: "rgba(20,22,26,0.16)",
  black: "#1A1A1E",
  red: "#A33A3A",
  green: "#3F7A33",
  yellow: "#8A6410",
  blue: "#2C5EA8",
  magenta: "#7A4A72",
  cyan: "#2A7070",
  white: "#5A5A62",
  brightBlack: "#6D7278",
  brightRed: "#C04A4A",
  brightGreen: "#4E9440",
  brightYellow: "#A67A18",
  brightBlue: "#3B74C8",
  brightMagenta: "#955C8C",
  brightCyan: "#358A8A",
  brightWhite: "#1A1A1E",
});

export function termTheme(lightTerminal: boolean): TermPalette {
  return { ...(lightTerminal ? TERM_LIGHT : TERM_DARK) };
}

/** Monospace families that common Linux desktops have, best first; the first installed is the default. */
export const PREFERRED_MONO: readonly string[] = ["DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"];

// Behind the monospace families, fonts that hold what the agent draws beyond them: the
// braille spinner (DejaVu Sans), the prompt and status marks such as U+23F5 and U+23FA
// (Noto Sans Symbols 2, Symbola) and U+23BF (Noto Sans Symbols, Symbola).
export const SYMBOL_FONTS: readonly string[] = ["DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Symbola"];

const cssString = (name: string) => `"${name.replace(/["\\]/g, "\\$&")}"`;

/**
 * The terminal's font family: the chosen font, then the preferred monospace families, so a
 * name that is not installed falls to the first one that is, then the symbol fonts and
 * the generic monospace font.
 */
export function fontFamily(fontName: string): string {
  const names = [fontName.trim(), ...PREFERRED_MONO.filter((n) => n !== fontName.trim()), ...SYMBOL_FONTS];
  return [...names.filter((n) => n !== "").map(cssString), "monospace"].join(", ");
}
