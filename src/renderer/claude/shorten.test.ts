import { describe, expect, it } from "vitest";
import { shorten } from "./shorten";

describe("shorten", () => {
  it.each([
    ["collapses runs and trims", "  a \t\n b\r\n\fc  ", 68, "a b c"],
    ["every listed white space", "a\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\ufeff\vb", 68, "a b"],
    ["not white space: U+0085, U+200B", "a\u0085b\u200bc", 68, "a\u0085b\u200bc"],
    ["exactly max is kept whole", "x".repeat(68), 68, "x".repeat(68)],
    ["max+1 keeps max-1 and an ellipsis", "x".repeat(69), 68, "x".repeat(67) + "…"],
    ["trailing separators go before the ellipsis", "abc, .:;- - defgh", 10, "abc…"],
    ["separators inside stay", "a-b.c:d;e", 6, "a-b.c…"],
    ["white space counts after collapsing", "ab      cd", 5, "ab cd"],
    ["empty and blank", " \n\t ", 5, ""],
  ])("%s", (_name, text, max, want) => {
    const got = shorten(text, max);
    expect(got).toBe(want);
    expect(got.length).toBeLessThanOrEqual(max);
  });

  it("defaults to 68", () => {
    expect(shorten("y".repeat(100))).toBe("y".repeat(67) + "…");
  });

  it("never cuts a surrogate pair in half", () => {
    // "😀" is two code units; the cut at max-1 = 4 falls between them.
    const got = shorten("abc😀def", 5);
    expect(got).toBe("abc…");
    for (let i = 0; i < got.length; i++) {
      const c = got.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff) expect(got.charCodeAt(i + 1)).toBeGreaterThanOrEqual(0xdc00);
    }
    // A pair that ends right at the cut is kept.
    expect(shorten("ab😀def", 5)).toBe("ab😀…");
  });

  it("rename width: 60 characters become 47 and an ellipsis, no trailing separator", () => {
    const title = "x".repeat(45) + ", " + "y".repeat(13);
    expect(shorten(title, 48)).toBe("x".repeat(45) + "…");
    expect(shorten("z".repeat(60), 48)).toBe("z".repeat(47) + "…");
  });
});
