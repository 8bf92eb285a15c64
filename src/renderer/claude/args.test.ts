import { describe, expect, it } from "vitest";
import { claudeArgs, type ClaudeArgsOptions } from "./args";
import { flagsFromHelp } from "./flags";
import { hookSettings } from "./hooks";
import { tilePrompt } from "./prompt";

const ID = "6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41";
const all = () => true;

function opts(o: Partial<ClaudeArgsOptions> = {}): ClaudeArgsOptions {
  return { name: "shop api", id: ID, port: 7791, resume: null, permissionMode: "manual", has: all, ...o };
}

function helpHas(help: string): (flag: string) => boolean {
  const flags: ReadonlySet<string> = flagsFromHelp(help);
  return (f) => flags.has(f);
}

describe("agent argument list", () => {
  it("every flag known: the full list in order, each value one argument", () => {
    expect(claudeArgs(opts({ resume: "sess-1" }))).toEqual([
      "-n",
      "shop api",
      "--settings",
      hookSettings(ID, 7791),
      "--resume",
      "sess-1",
      "--permission-mode",
      "default",
      "--append-system-prompt",
      tilePrompt(ID, 7791),
    ]);
  });

  it("the Windows forms when asked for", () => {
    const args = claudeArgs(opts({ isWindows: true }));
    expect(args[3]).toBe(hookSettings(ID, 7791, true));
    expect(args[7]).toBe(tilePrompt(ID, 7791, true));
  });

  it.each([
    ["manual", "default"],
    ["acceptEdits", "acceptEdits"],
    ["auto", "auto"],
  ])("permission mode %s is passed as %s", (mode, want) => {
    const args = claudeArgs(opts({ permissionMode: mode }));
    expect(args[args.indexOf("--permission-mode") + 1]).toBe(want);
  });

  it.each([
    ["no session id", { resume: null }],
    ["an empty session id", { resume: "" }],
    ["no --resume flag", { resume: "sess-1", has: (f: string) => f !== "--resume" }],
  ])("no --resume with %s", (_name, o) => {
    expect(claudeArgs(opts(o))).not.toContain("--resume");
  });

  it.each([
    ["lists --name only", "  --name <name>  Name the session\n  --settings <file>", ["-n", "shop api", "--settings", hookSettings(ID, 7791)]],
    ["knows none of the five", "Usage: claude [options]\n  --model <model>\n  --continue", []],
    ["knows only the prompt flag", "  --append-system-prompt <prompt>", ["--append-system-prompt", tilePrompt(ID, 7791)]],
  ])("help that %s", (_name, help, want) => {
    expect(claudeArgs(opts({ has: helpHas(help), resume: "sess-1" }))).toEqual(want);
  });
});
