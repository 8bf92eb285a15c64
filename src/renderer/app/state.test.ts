import { describe, expect, it } from "vitest";
import { CONTEXT_WIDTH, shorten } from "../claude";
import { DEFAULTS, gridFontSize, mergeState, SAVED_PROMPT_MAX, savedPrompt } from "./state";

const COLLECTIONS = ["tileNames", "tileColors", "tileMetrics", "tileFeeds", "openTiles", "closed", "walls", "recents"] as const;

describe("mergeState", () => {
  it("gives exactly the defaults for an empty saved object, with fresh containers each time", () => {
    const a = mergeState({});
    const b = mergeState({});
    expect(a).toStrictEqual({ ...DEFAULTS });
    expect(Object.keys(a)).toEqual(Object.keys(DEFAULTS));
    for (const key of COLLECTIONS) {
      expect(a[key]).not.toBe(b[key]);
      expect(a[key]).not.toBe(DEFAULTS[key]);
    }
    (a.recents as string[]).push("/x");
    a.tileNames["/x"] = "named";
    expect(mergeState({}).recents).toEqual([]);
    expect(mergeState({}).tileNames).toEqual({});
    expect(DEFAULTS.recents).toEqual([]);
  });

  it("lets every saved field of its type win, keeps unknown fields and turns null collections into new ones", () => {
    const saved = {
      themeMode: null,
      aiTitles: false,
      minFontSize: 14,
      walls: null,
      tileNames: { "/p": "mine" },
      closed: undefined,
      futureField: { nested: [1, 2] },
    };
    const s = mergeState(saved);
    expect(s.themeMode).toBeNull();
    expect(s.aiTitles).toBe(false);
    expect(s.minFontSize).toBe(14);
    expect(s.walls).toEqual([]);
    expect(s.closed).toEqual([]);
    expect(s.tileNames).toBe(saved.tileNames);
    expect(s.futureField).toEqual({ nested: [1, 2] });
    expect(JSON.parse(JSON.stringify(s)).futureField).toEqual({ nested: [1, 2] });
  });

  it("stores a saved __proto__ field as data, not as the record's prototype", () => {
    const saved = JSON.parse('{"__proto__": {"aiTitles": false}, "language": "de"}');
    const s = mergeState(saved);
    expect(Object.getPrototypeOf(s)).toBe(Object.prototype);
    expect(s.aiTitles).toBe(true);
    expect(JSON.parse(JSON.stringify(s)).__proto__).toEqual({ aiTitles: false });
    expect(s.language).toBe("de");
  });

  it("sends Alt as Meta on Linux unless the record says otherwise", () => {
    // The test page's user agent is a Linux one.
    expect(mergeState({}).altAsMeta).toBe(true);
    expect(mergeState({ altAsMeta: false }).altAsMeta).toBe(false);
    expect(mergeState({ altAsMeta: true }).altAsMeta).toBe(true);
  });

  it("treats a saved value that is no object as empty", () => {
    for (const v of [null, undefined, [], "x", 3]) expect(mergeState(v)).toStrictEqual({ ...DEFAULTS });
  });
});

describe("mergeState with saved fields of the wrong type", () => {
  // saved fields, then what the record holds for them and which fields are reported
  it.each<[string, Record<string, unknown>, Record<string, unknown>, string[]]>([
    ["recents as an object", { recents: {} }, { recents: [] }, ["recents"]],
    ["walls as an object", { walls: {} }, { walls: [] }, ["walls"]],
    ["walls as a number", { walls: 5 }, { walls: [] }, ["walls"]],
    ["closed as an object", { closed: { a: 1 } }, { closed: [] }, ["closed"]],
    ["openTiles as text", { openTiles: "x" }, { openTiles: [] }, ["openTiles"]],
    ["tileNames as a list", { tileNames: ["/p"] }, { tileNames: {} }, ["tileNames"]],
    ["tileFeeds as a number", { tileFeeds: 5, tileMetrics: "m" }, { tileFeeds: {}, tileMetrics: {} }, ["tileFeeds", "tileMetrics"]],
    ["currentWall null", { currentWall: null }, { currentWall: "" }, ["currentWall"]],
    ["currentWall a number", { currentWall: 2 }, { currentWall: "" }, ["currentWall"]],
    ["a boolean as text", { aiTitles: "yes", openAtLogin: 0 }, { aiTitles: true, openAtLogin: true }, ["aiTitles", "openAtLogin"]],
    ["a number as text", { minFontSize: "13", zoomScale: null }, { minFontSize: 11.5, zoomScale: 1 }, ["minFontSize", "zoomScale"]],
    ["a text as an object", { fontName: { f: 1 }, remoteToken: 7 }, { fontName: "DejaVu Sans Mono", remoteToken: "" }, ["fontName", "remoteToken"]],
    ["tab and folder names of other types", { walls: ["A", 5, null, "B"], recents: [["/x"], "/p"] }, { walls: ["A", "B"], recents: ["/p"] }, ["walls", "recents"]],
    ["null collections", { walls: null, closed: null, tileNames: null }, { walls: [], closed: [], tileNames: {} }, []],
    ["themeMode null, which draws dark", { themeMode: null }, { themeMode: null }, []],
    ["an unknown field of any type", { futureField: 5 }, { futureField: 5 }, []],
  ])("%s", (_what, saved, want, reported) => {
    const got: string[] = [];
    const s = mergeState(saved, (f) => got.push(f));
    expect(s).toMatchObject(want);
    expect(got).toEqual(reported);
    for (const key of COLLECTIONS) expect(s[key]).not.toBe(DEFAULTS[key]);
    expect(Object.keys(s).slice(0, Object.keys(DEFAULTS).length)).toEqual(Object.keys(DEFAULTS));
  });
});

describe("savedPrompt", () => {
  const long = (n: number) => Array.from({ length: n }, (_, i) => `word${i}`).join(" ");
  // Every reader of the saved prompt goes through shorten at one of these widths.
  const WIDTHS = [68, 110, 120, CONTEXT_WIDTH];
  it.each<[string, string]>([
    ["1.5 MB of words", long(200_000)],
    ["lines with deep indentation", Array.from({ length: 5000 }, (_, i) => `${" ".repeat(40)}line ${i}\n`).join("")],
    ["white space first", " \n\t".repeat(100_000) + long(3000)],
    ["separators around the widest cut", "x".repeat(CONTEXT_WIDTH - 5) + ".,:;- ".repeat(400)],
    ["emoji across the bound", "a" + "\u{1F600}".repeat(SAVED_PROMPT_MAX)],
  ])("%s: bounded, and every reader sees what the whole prompt gives", (_what, prompt) => {
    const kept = savedPrompt(prompt)!;
    expect(kept.length).toBeLessThanOrEqual(SAVED_PROMPT_MAX);
    expect(kept.length).toBeGreaterThan(CONTEXT_WIDTH + 1);
    for (const w of WIDTHS) expect(shorten(kept, w)).toBe(shorten(prompt, w));
    expect(savedPrompt(kept)).toBe(kept);
    expect(encodeURIComponent(kept)).toBeTruthy(); // no half of a surrogate pair
  });

  it("keeps a prompt within the bound as it is, and null as null", () => {
    const p = "fix the cart\n  and the checkout\n".padEnd(SAVED_PROMPT_MAX, "!");
    expect(savedPrompt(p)).toBe(p);
    expect(savedPrompt(null)).toBeNull();
  });
});

describe("gridFontSize", () => {
  it.each([
    [30, 22],
    [5, 9],
    [11.5, 11.5],
    [9, 9],
    [22, 22],
    ["13", 11.5],
    [null, 11.5],
  ])("minFontSize %s gives %s", (v, size) => {
    expect(gridFontSize(v)).toBe(size);
  });
});
