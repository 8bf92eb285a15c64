import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { FLAG_NAMES, flagsFromHelp } from "./flags";

// The agent's `--help` as captured from a real install (2.1.x, wrapped at 80 columns).
const HELP = readFileSync(new URL("../../../tests/fixtures/claude-help.txt", import.meta.url), "utf8");

describe("flags from the help text", () => {
  it.each([
    ["--name without -n still yields -n", "  --name <name>", ["-n", "--name"]],
    ["case matters", "  --MODEL <m>  --Settings", []],
    ["a flag inside a sentence counts", "see --permission-mode for details", ["--permission-mode"]],
    ["-c, --continue and -r, --resume", "  -c, --continue\n  -r, --resume [value]", ["--resume", "--continue"]],
    ["empty help", "", []],
    ["an error text instead of help", "spawn claude ENOENT", []],
  ])("%s", (_name, help, want) => {
    expect([...flagsFromHelp(help)]).toEqual(want);
  });

  it("finds every flag in the captured help, in the list's order", () => {
    expect([...flagsFromHelp(HELP)]).toEqual([...FLAG_NAMES]);
  });
});
