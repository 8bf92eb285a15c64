import { readFileSync } from "node:fs";
import { describe, expect, test } from "vitest";
import { asksFolderTrust, bootSeen, busyRe, packed, readStatus, stripAnsi } from "./screen";

// Raw output of the real agent in a 100×30 pseudo terminal: its folder-trust question,
// then (after Down and Enter) its welcome and prompt screen, then a typed prompt.
const fixture = (name: string) => readFileSync(new URL(`./fixtures/${name}.ansi`, import.meta.url), "utf8");
const trust = fixture("trust");
const prompt = fixture("welcome");
const typed = fixture("typed");
// The same question as the agent asks it in the home folder (120×40).
const trustHome = fixture("trust_home");

// Drawn the way the agent draws: words placed with cursor moves, colours between them.
const thinking =
  "\x1b[2G\x1b[38;2;215;119;87m\u273b\x1b[4GPondering\u2026\x1b[39m\x1b[15G\x1b[38;2;153;153;153m(3s\x1b[19G\u00b7\x1b[21Gesc\x1b[25Gto\x1b[28Ginterrupt)\x1b[39m\r\r\n";
const askTwoLines = "\x1b[2G\x1b[1mDo\x1b[5Gyou\x1b[22m\r\r\n\x1b[2G\x1b[1mwant\x1b[7Gto\x1b[10Gcreate\x1b[17Gnotes.md?\x1b[22m\r\r\n";
const settleOf = (raw: string) => readStatus(stripAnsi(raw).slice(-3000));

// The agent's layout: replies, then its prompt box between two full-width rules and its
// status line; a question takes the prompt box's place below one rule.
const rule = "\u2500".repeat(100);
const promptBox = (above: string) => `${above}\n\n${rule}\n\u276f \n${rule}\n  \u23f8 manual mode on \u00b7 ? for shortcuts\n\n`;
const asking = (above: string, question: string) => `${above}\n\n${rule}\n${question}\n\n`;
// Named as the wall names it: the lower rule holds the name.
const named = "\u2500".repeat(92) + " shop \u2500";
const namedBox = (above: string) => `${above}\n\n${rule}\n\u276f \n${named}\n  \u23f8 manual mode on \u00b7 ? for shortcuts\n\n`;
const namedAsking = (above: string, question: string) => `${above}\n\n${rule}\n${question}\n${named}\n\n`;
const reply = "\u25cf The pull request is approved. Would you like to add more tests? (y/n)\n\n  1. Yes\n  2. No";

describe("status of a quiet screen", () => {
  test.each([
    ["the real trust question", trust, "waiting"],
    ["the real prompt screen", prompt, "idle"],
    ["a typed prompt", typed, "idle"],
    ["thinking with cursor moves between the words", thinking, "busy"],
    ["plain busy text", "Working (ctrl+c to stop)", "busy"],
    ["ctrl+c to interrupt", "ctrl+C to interrupt", "busy"],
    ["'Do you' and 'want to' on two lines", askTwoLines, "waiting"],
    ["a (y/n) question", "Overwrite? (y/n) ", "waiting"],
    ["a numbered choice with blanks", "\u276f 1.   Yes\r\n  2. No", "waiting"],
    ["busy and waiting at once: waiting wins", thinking + askTwoLines, "waiting"],
    ["a shell prompt", "\x1b[32mana@box\x1b[0m:~$ ", "idle"],
    ["question words in a reply above the prompt box", promptBox(reply), "idle"],
    ["the working tip above the prompt box", promptBox("\u273b Thinking\u2026\n  \u23bf Tip: pre-approve tools with /permissions"), "idle"],
    ["a user prompt of '1. Yes' echoed above the prompt box", promptBox("\u276f 1. Yes"), "idle"],
    ["a question below the rule", asking(reply, " Do you want to proceed?\n \u276f 1. Yes\n   2. No"), "waiting"],
    ["a choice of other words with the selection mark", asking(reply, " Which colour?\n \u276f 1. Red\n   2. Blue"), "waiting"],
    ["question words above a named prompt box", namedBox(reply), "idle"],
    ["a question above a named lower rule", namedAsking(reply, " Do you want to proceed?\n \u276f 1. Yes\n   2. No\n\n esc to cancel"), "waiting"],
    ["a reply's own rule above the prompt box", namedBox(`${rule}\n${reply}`), "idle"],
    ["a dashed rule inside the question is no rule", asking("", " Bash command\n\u254c\u254c\u254c\n touch x\n\u254c\u254c\u254c\n Do you want to proceed?\n \u276f 1. Yes"), "waiting"],
  ])("%s", (_name, raw, status) => expect(settleOf(raw)).toBe(status));

  test("only the last 3000 characters count", () => {
    expect(settleOf(askTwoLines + "x".repeat(3000) + thinking)).toBe("busy");
  });
});

test("the per-chunk busy test needs the words as sent", () => {
  expect(busyRe.test("\x1b[2mesc to interrupt\x1b[22m")).toBe(true);
  // the agent's own drawing only shows up once packed, at the quiet period
  expect(busyRe.test(thinking)).toBe(false);
});

describe("folder trust", () => {
  test.each([trust, trustHome])("the real question is recognised once packed", (raw) => {
    expect(asksFolderTrust(packed(stripAnsi(raw)))).toBe(true);
  });
  test.each([prompt, typed, askTwoLines])("not on other screens", (raw) => {
    expect(asksFolderTrust(packed(stripAnsi(raw)))).toBe(false);
  });
});

describe("boot marks", () => {
  test.each([
    ["the trust question", trust, true],
    ["the welcome, coloured between the words", prompt, true],
    ["Claude Code with a blank and colours between", "\x1b[1mClaude\x1b[19G \x1b[38;5;1mCode", true],
    ["the prompt arrow", "\u203a ", true],
    ["tips", "Tips for getting\r\n started", true],
    ["case matters", "claude code", false],
    ["1500 packed characters are not yet enough", "ab ".repeat(750), false],
    ["1501 are", "ab ".repeat(750) + "c", true],
    ["escape sequences do not count", "\x1b[38;2;1;2;3m".repeat(2000), false],
  ])("%s", (_name, buf, seen) => expect(bootSeen(buf)).toBe(seen));
});

test("stripAnsi removes colour, cursor and mode sequences", () => {
  expect(stripAnsi("\x1b[38;2;255;193;7m\x1b[1mAccessing\x1b[12Gworkspace:\x1b[22m\x1b[?2004h\x1b(B")).toBe(
    "Accessingworkspace:",
  );
});
