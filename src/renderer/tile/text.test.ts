import { describe, expect, test } from "vitest";
import { esc, prettyPath, samePath, tintFor } from "./text";

describe("tintFor", () => {
  test.each([
    ["abc", "#C58FA8"],
    ["", "#74C0C7"],
    // UTF-8 bytes, not UTF-16 units: "é" is C3 A9
    ["é", "#86C1A6"],
  ])("%j → %s", (cwd, tint) => expect(tintFor(cwd)).toBe(tint));

  test("a long folder wraps at 2^32 and stays a ramp colour", () => {
    const t = tintFor("/home/someone/projects/".repeat(20));
    expect(t).toMatch(/^#[0-9A-F]{6}$/);
    expect(tintFor("/home/someone/projects/".repeat(20))).toBe(t);
  });
});

describe("prettyPath", () => {
  const home = "/home/ana";
  test.each([
    ["/home/ana", "~"],
    ["/home/ana/src/api", "~/src/api"],
    ["/srv/data", "/srv/data"],
    // a longer name that merely starts with the home text is not under it
    ["/home/anabel/x", "/home/anabel/x"],
    ["C:\\Users\\ana\\work", "C:\\Users\\ana\\work"],
  ])("%s", (path, shown) => expect(prettyPath(path, home)).toBe(shown));

  test("a long path keeps its last two folders", () => {
    const long = "/srv/" + "x".repeat(43) + "/clients/web"; // 60 characters
    expect(long.length).toBe(60);
    expect(prettyPath(long, home)).toBe("\u2026/clients/web");
    expect(prettyPath("C:\\Users\\ana\\" + "y".repeat(50) + "\\a\\b\\", "C:\\Users\\ana")).toBe("\u2026/a/b");
  });

  test("under home and still long: cut after the ~", () => {
    const p = "/home/ana/" + "z".repeat(45) + "/deep";
    expect(prettyPath(p, home)).toBe("\u2026/" + "z".repeat(45) + "/deep");
  });

  test("an empty home is never replaced", () => expect(prettyPath("/x", "")).toBe("/x"));
});

test.each([
  ["C:\\Work\\", "c:\\work", true],
  ["/home/ana/", "/home/ana", true],
  ["/home/ana//", "/HOME/ANA", true],
  ["/home/ana", "/home/anab", false],
  ["", "/", true],
])("samePath(%j, %j) = %s", (a, b, same) => expect(samePath(a, b)).toBe(same));

test("esc replaces exactly the four markup characters", () => {
  expect(esc(`<a href="x">Tom & 'Jerry'</a>`)).toBe("&lt;a href=&quot;x&quot;&gt;Tom &amp; 'Jerry'&lt;/a&gt;");
});
