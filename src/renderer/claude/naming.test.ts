import { describe, expect, it } from "vitest";
import { namingArgs, namingContext, namingInstructions, namingPrompt, parseNames, TITLE_MODEL } from "./naming";

const REST =
  ': 2 to 4 words, like a label on a folder, naming the product or company and the topic, for example "Shop E-mails", "Northwind Rent", "Studio CV", "Zelkwall App". Keep proper names as they are. Title Case. Answer ONLY with lines of the form "<number>: <name>", one per line, same order. No quotes, no period, no explanations, no emoji, no em dashes or en dashes.\n\n';

describe("naming instructions", () => {
  it.each([
    [1, undefined, "Below is one Claude Code terminal session For each one write a SHORT NAME in English" + REST],
    [2, undefined, "Below are several Claude Code terminal sessions, each marked with a line ### <number> For each one write a SHORT NAME in English" + REST],
    [3, "Latvian", "Below are several Claude Code terminal sessions, each marked with a line ### <number> For each one write a SHORT NAME in Latvian" + REST],
  ])("%d tiles, %s", (count, language, want) => {
    expect(namingInstructions(count, language)).toBe(want);
  });

  it("the prompt for two tiles: instructions, then a block per tile with its context on one line", () => {
    const got = namingPrompt(["fix the\n\nlogin   page", "x".repeat(2000)]);
    expect(got).toBe(namingInstructions(2) + "### 1\nfix the login page\n\n" + "### 2\n" + "x".repeat(1799) + "…\n\n");
  });

  it("the run's arguments follow the known flags", () => {
    expect(namingArgs(() => true)).toEqual(["-p", "--model", TITLE_MODEL, "--strict-mcp-config", "--disable-slash-commands"]);
    expect(namingArgs(() => false)).toEqual(["-p"]);
    expect(namingArgs((f) => f === "--disable-slash-commands")).toEqual(["-p", "--disable-slash-commands"]);
  });
});

describe("naming context", () => {
  it("is the last prompt, else the end of the screen", () => {
    expect(namingContext("deploy it", "screen")).toBe("deploy it");
    expect(namingContext(null, "a".repeat(100) + "b".repeat(1800))).toBe("b".repeat(1800));
    expect(namingContext("", "short screen")).toBe("short screen");
  });

  it("does not start with half a surrogate pair", () => {
    const screen = "😀" + "c".repeat(1799); // the last 1800 units begin with the pair's second half
    const got = namingContext(null, screen);
    expect(got).toBe("c".repeat(1799));
  });
});

describe("parseNames", () => {
  it.each<[string, string, number, Array<[number, string]>]>([
    ["quotes and a final full stop", '1: "Shop E-mails".', 2, [[1, "Shop E-mails"]]],
    ["an en dash becomes a hyphen", "2: Northwind – Rent", 2, [[2, "Northwind - Rent"]]],
    ["an em dash too", "1: Studio—CV", 1, [[1, "Studio-CV"]]],
    ["backticks, single quotes, dots and blanks at both ends", "1:  `'. Zelkwall App .'`  ", 1, [[1, "Zelkwall App"]]],
    ["inner quotes and dots stay", '1: Node.js "Next" Site', 1, [[1, 'Node.js "Next" Site']]],
    ["a number beyond the count", "3: Extra", 2, []],
    ["zero and negative numbers", "0: Zero\n-1: Minus", 2, []],
    ["a sign and trailing text after the digits", "+2abc: Signed\n 1. : Dotted", 2, [[2, "Signed"], [1, "Dotted"]]],
    ["no number before the colon", "Name: Shop\n: Empty", 2, []],
    ["no colon", "1 Shop", 1, []],
    ["CRLF lines", "1: One\r\n2: Two\r\n", 2, [[1, "One"], [2, "Two"]]],
    ["a later line wins", "1: First\n1: Second", 1, [[1, "Second"]]],
    ["an empty name", '1: "".', 1, []],
    ["a name of 89 units counts, 90 does not", `1: ${"a".repeat(89)}\n2: ${"b".repeat(90)}`, 2, [[1, "a".repeat(89)]]],
    ["a colon inside the name", "1: Ops: Night Shift", 1, [[1, "Ops: Night Shift"]]],
  ])("%s", (_name, out, count, want) => {
    expect([...parseNames(out, count)]).toEqual(want);
  });
});
