// @vitest-environment jsdom
// The App's setup probe and naming run against the real agent program, installed from npm
// into a temporary folder for the run (or taken from ZK_CLAUDE_BIN), with a throwaway home.
// The host's `which` and `run_stdin` are stood in by real process runs. When the program
// cannot be installed, these tests skip and say why.

import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { App, mergeState } from "../../src/renderer/app/index";
import { FLAG_NAMES } from "../../src/renderer/claude";
import { makeTile, recordingHost, standIn } from "./support/agent_fixture";

interface Run {
  code: number;
  out: string;
  timed_out: boolean;
}

function run(program: string, args: string[], input: string, env: NodeJS.ProcessEnv, cwd: string, ms: number): Promise<Run> {
  return new Promise((resolve) => {
    const child = spawn(program, args, { env, cwd, stdio: ["pipe", "pipe", "ignore"] });
    let out = "";
    let timedOut = false;
    child.stdout.setEncoding("utf8").on("data", (c: string) => (out += c));
    child.stdin.on("error", () => undefined);
    child.stdin.end(input);
    const timer = setTimeout(() => {
      timedOut = true;
      child.kill("SIGKILL");
    }, ms);
    child.on("error", (e) => {
      clearTimeout(timer);
      resolve({ code: -1, out: String(e), timed_out: false });
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      resolve({ code: timedOut || code === null ? -1 : code, out, timed_out: timedOut });
    });
  });
}

const scratch: string[] = [];
const tempDir = (prefix: string) => {
  const d = mkdtempSync(join(tmpdir(), prefix));
  scratch.push(d);
  return d;
};

let agent: string | null = null;
let whyNot = "";

beforeAll(async () => {
  const given = process.env.ZK_CLAUDE_BIN;
  if (given) {
    if (existsSync(given)) agent = given;
    else whyNot = "ZK_CLAUDE_BIN names no file: " + given;
  } else {
    const prefix = tempDir("zk-wall-cli-");
    const npm = await run(
      "npm",
      ["install", "--prefix", prefix, "--ignore-scripts", "--no-audit", "--no-fund", "--fetch-retries=0", "--fetch-timeout=30000", "@anthropic-ai/claude-code"],
      "",
      { ...process.env, npm_config_update_notifier: "false" },
      prefix,
      150_000,
    );
    // Without install scripts the native program sits in the platform's own package.
    const bin = join(prefix, "node_modules", "@anthropic-ai", `claude-code-${process.platform}-${process.arch}`, "claude");
    if (npm.code === 0 && existsSync(bin)) agent = bin;
    else whyNot = "the agent could not be installed (npm exit " + String(npm.code) + ")";
  }
  if (!agent) console.warn("skipping the real agent's wall tests: " + whyNot);
}, 180_000);

afterAll(() => {
  for (const d of scratch) rmSync(d, { recursive: true, force: true });
});

// An App whose host runs the real program in a fresh home.
function wallOnRealAgent(path: string) {
  const home = tempDir("zk-wall-home-");
  const env = { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home, TMPDIR: home, DISABLE_AUTOUPDATER: "1", TERM: "dumb" };
  const calls = standIn({
    which: (a) => (a.program === "claude" ? path : null),
    run_stdin: (a) =>
      run(String(a.program), a.args as string[], String(a.input), env, String(a.cwd) || home, Number(a.timeoutMs)),
    claude_first_run: () => true,
  });
  document.body.innerHTML = `<main id="wall"></main>`;
  const app = new App();
  app.state = mergeState({});
  app.homeDir = home;
  const logs = () => calls.filter((c) => c.cmd === "log_line").map((c) => String(c.args.line));
  return { app, logs, calls };
}

describe("the setup probe and the naming run on the real agent", { timeout: 90_000 }, () => {
  it("finds every flag and, on a fresh home, asks for a sign-in", async (ctx) => {
    if (!agent) return ctx.skip(whyNot);
    const { app, logs, calls } = wallOnRealAgent(agent);
    await app.agent.probeClaude();
    expect([...(app.flags ?? [])].sort()).toEqual([...FLAG_NAMES].sort());
    expect(logs()).toContain("claude found, flags: " + [...FLAG_NAMES].sort().join(" "));
    await app.agent.probe();
    expect(app.setup).toEqual({ stage: "needsLogin", email: null, method: null });
    expect(logs()).toContain("setup stage: needsLogin ()");
    expect(calls.some((c) => c.cmd === "claude_first_run")).toBe(false);
  });

  it("a naming run that is refused for want of an account renames nothing", async (ctx) => {
    if (!agent) return ctx.skip(whyNot);
    const { app, calls } = wallOnRealAgent(agent);
    await app.agent.probeClaude();
    app.setup = { stage: "ready", email: null };
    const t = makeTile({ lastPrompt: "sort the invoices" }, recordingHost());
    t.status = "idle";
    t.titleDirty = true;
    app.tiles = [t];
    try {
      await app.titles.tick();
      const naming = calls.find((c) => c.cmd === "run_stdin" && (c.args.args as string[])[0] === "-p");
      expect(naming?.args.args).toEqual(["-p", "--model", "claude-haiku-4-5-20251001", "--strict-mcp-config", "--disable-slash-commands"]);
      expect([t.title, t.pinnedTitle, t.titleDirty, app.titles.busy]).toEqual(["shop", false, false, false]);
    } finally {
      t.kill();
    }
  });
});
