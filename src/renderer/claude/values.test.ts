import { describe, expect, it } from "vitest";
import { fieldText, intervalOf, numberOf, textForm } from "./values";

describe("text form", () => {
  it.each([
    ["abc", "abc"],
    [12, "12"],
    [1.5, "1.5"],
    [0.1 + 0.2, "0.30000000000000004"],
    [true, "true"],
    [false, "false"],
    [null, "null"],
  ])("%j → %s", (v, want) => {
    expect(textForm(v)).toBe(want);
  });

  it("a missing field or a null value reads as empty", () => {
    expect(fieldText({ a: null }, "a")).toBe("");
    expect(fieldText({}, "a")).toBe("");
    expect(fieldText(null, "a")).toBe("");
    expect(fieldText("text", "length")).toBe("");
    // Inherited names are not fields of a posted object.
    expect(fieldText({}, "constructor")).toBe("");
  });
});

describe("number of a value", () => {
  it.each([
    [5, 5],
    [" 12 ", 12],
    ["-1.5", -1.5],
    ["1e2", 100],
    ["", 0],
    ["   ", 0],
    [true, 1],
    [false, 0],
    [null, 0],
    ["abc", NaN],
    ["0x10", NaN],
    ["Infinity", NaN],
    ["12px", NaN],
    [[1], NaN],
    [{}, NaN],
    [undefined, NaN],
  ])("%j → %d", (v, want) => {
    expect(numberOf(v)).toBe(want);
  });

  it.each([
    [5, 15],
    [90, 90],
    [0, 60],
    ["soon", 60],
    [undefined, 60],
    [-30, 15],
    ["45", 45],
  ])("interval %j → %d", (v, want) => {
    expect(intervalOf(v, 15, 60)).toBe(want);
  });
});
