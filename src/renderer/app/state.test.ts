import { describe, expect, it } from "vitest";
import { DEFAULTS, gridFontSize, mergeState } from "./state";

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

  it("lets every saved field win, keeps unknown fields and turns null collections into new ones", () => {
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

  it("treats a saved value that is no object as empty", () => {
    for (const v of [null, undefined, [], "x", 3]) expect(mergeState(v)).toStrictEqual({ ...DEFAULTS });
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
