import { describe, expect, it } from "vitest";
import { toolLabel } from "./tools";

describe("toolLabel", () => {
  const long = "a".repeat(100);
  it.each([
    ["Bash", { command: long }, "Bash: " + "a".repeat(37) + "…"],
    ["Bash", { command: "npm   test\n" }, "Bash: npm test"],
    ["Bash", {}, "Bash: "],
    ["Bash", null, "Bash: "],
    ["Edit", { file_path: "C:\\Users\\me\\proj\\src\\main.ts" }, "Edit: main.ts"],
    ["Write", { file_path: "/home/me/proj/notes.md" }, "Write: notes.md"],
    ["Read", { file_path: "README" }, "Read: README"],
    ["Read", { file_path: "/home/me/dir/" }, "Read: "],
    ["Read", { file_path: "/x/" + long }, "Read: " + long], // file names are not shortened
    ["Task", { description: "b".repeat(31) }, "Agent: " + "b".repeat(29) + "…"],
    ["Agent", { description: "look around" }, "Agent: look around"],
    ["Grep", { pattern: "c".repeat(25) }, "Grep: " + "c".repeat(23) + "…"],
    ["Glob", { pattern: "**/*.ts" }, "Glob: **/*.ts"],
    ["Grep", { pattern: 42 }, "Grep: 42"],
    ["Grep", { pattern: null }, "Grep: "],
    ["WebFetch", { url: "https://example.invalid" }, "WebFetch"],
    ["", {}, ""],
  ])("%s %j", (tool, input, want) => {
    expect(toolLabel(tool, input)).toBe(want);
  });
});
