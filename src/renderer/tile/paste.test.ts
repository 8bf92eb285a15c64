import { describe, expect, test } from "vitest";
import { bracketedPaste, pasteSafe } from "./paste";

describe("pasteSafe", () => {
  test.each<[string, string, string]>([
    ["ESC", "a\x1bb", "a\u241bb"],
    ["the end of a bracketed paste", "echo harmless\x1b[201~\ntouch INJECTED", "echo harmless\u241b[201~\ntouch INJECTED"],
    ["NUL", "\x00", "\u2400"],
    ["BEL", "\x07", "\u2407"],
    ["backspace", "\x08", "\u2408"],
    ["vertical tab and form feed", "\x0b\x0c", "\u240b\u240c"],
    ["Ctrl+C and Ctrl+D", "\x03\x04", "\u2403\u2404"],
    ["the last C0, 0x1F", "\x1f", "\u241f"],
    ["DEL", "\x7f", "\u2421"],
    ["C1 CSI", "\x9b31m", "\u241b[31m"],
    ["C1 OSC and ST", "\x9d0;t\x9c", "\u241b]0;t\u241b\\"],
    ["the first C1, 0x80", "\x80", "\u241b@"],
  ])("%s is shown, not acted on", (_what, text, shown) => {
    expect(pasteSafe(text)).toBe(shown);
  });

  test.each<[string, string]>([
    ["tab, line feed and carriage return", "a\tb\nc\r\nd\re"],
    ["printable text, Unicode and emoji", "grüße ✅ 🚀 \u00a0 \u2028 ~!@#$%^&*()"],
    ["the characters next to the controls", " \x7e\xa0"],
    ["the empty text", ""],
  ])("%s pass unchanged", (_what, text) => {
    expect(pasteSafe(text)).toBe(text);
  });

  test("a bracketed paste holds exactly one start and one end", () => {
    const out = bracketedPaste("x\x1b[201~\x1b[200~y");
    expect(out.split("\x1b").length - 1).toBe(2);
    expect(out).toBe("\x1b[200~x\u241b[201~\u241b[200~y\x1b[201~");
  });
});
