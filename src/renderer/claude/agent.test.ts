// Runs against the real agent program: its help text, and a one-shot start with the wall's
// full argument list, whose SessionStart hook must reach a loopback endpoint through curl.
// The program is installed into a temporary folder for the run (or taken from ZK_CLAUDE_BIN);
// when that cannot be done, these tests skip and say why.

import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { claudeArgs } from "./args";
import { FLAG_NAMES, flagsFromHelp } from "./flags";

interface Run {
  code: number | null;
  out: string;
  err: string;
}

function run(program: string, args: string[], env: NodeJS.ProcessEnv, cwd: string, ms: number): Promise<Run> {
  return new Promise((resolve) => {
    const child = spawn(program, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let err = "";
    child.stdout.setEncoding("utf8").on("data", (c: string) => (out += c));
    child.stderr.setEncoding("utf8").on("data", (c: string) => (err += c));
    const timer = setTimeout(() => child.kill("SIGKILL"), ms);
    child.on("error", (e) => {
      clearTimeout(timer);
      resolve({ code: null, out, err: err + String(e) });
    });
    child.on("close", (code) => {
      clearTimeout(timer);
      resolve({ code, out, err });
    });
  });
}

const scratch: string[] = [];
function tempDir(prefix: string): string {
  const d = mkdtempSync(join(tmpdir(), prefix));
  scratch.push(d);
  return d;
}

let agent: string | null = null;
let whyNot = "";

// A throwaway home for the agent, which writes under HOME and TMPDIR.
function agentEnv(): NodeJS.ProcessEnv {
  const home = tempDir("zk-agent-home-");
  return { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: home, TMPDIR: home, DISABLE_AUTOUPDATER: "1", TERM: "dumb" };
}

beforeAll(async () => {
  const given = process.env.ZK_CLAUDE_BIN;
  if (given) {
    if (existsSync(given)) agent = given;
    else console.warn("skipping the real agent's tests: " + (whyNot = "ZK_CLAUDE_BIN names no file: " + given));
    return;
  }
  const prefix = tempDir("zk-agent-cli-");
  const npm = await run(
    "npm",
    ["install", "--prefix", prefix, "--ignore-scripts", "--no-audit", "--no-fund", "--fetch-retries=0", "--fetch-timeout=30000", "@anthropic-ai/claude-code"],
    { ...process.env, npm_config_update_notifier: "false" },
    prefix,
    150_000,
  );
  // Without install scripts the native program sits in the platform's own package.
  const bin = join(prefix, "node_modules", "@anthropic-ai", `claude-code-${process.platform}-${process.arch}`, "claude");
  if (npm.code === 0 && existsSync(bin)) agent = bin;
  else whyNot = "the agent could not be installed (npm exit " + String(npm.code) + "): " + npm.err.trim().split("\n").slice(-2).join(" ");
  if (!agent) console.warn("skipping the real agent's tests: " + whyNot);
}, 180_000);

afterAll(() => {
  for (const d of scratch) rmSync(d, { recursive: true, force: true });
});

describe("the real agent", { timeout: 60_000 }, () => {
  it("lists every flag the wall looks for in its help", async (ctx) => {
    if (!agent) return ctx.skip(whyNot);
    const env = agentEnv();
    const help = await run(agent, ["--help"], env, env.HOME!, 30_000);
    expect(help.code).toBe(0);
    expect([...flagsFromHelp(help.out)]).toEqual([...FLAG_NAMES]);
  });

  it("accepts the wall's argument list and posts its SessionStart hook to the endpoint", async (ctx) => {
    if (!agent) return ctx.skip(whyNot);
    const env = agentEnv();
    const help = await run(agent, ["--help"], env, env.HOME!, 30_000);
    const flags: ReadonlySet<string> = flagsFromHelp(help.out);

    const posts: Array<{ url: string; body: string }> = [];
    const server: Server = createServer((req, res) => {
      let body = "";
      req.setEncoding("utf8").on("data", (c: string) => (body += c));
      req.on("end", () => {
        posts.push({ url: req.url ?? "", body });
        res.writeHead(200, { "content-type": "application/json" }).end('{"ok":true}');
      });
    });
    await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
    try {
      const port = (server.address() as AddressInfo).port;
      const id = "3c9f1e2a-7b4d-4c8e-a1f0-5d6e7f8a9b0c";
      const args = claudeArgs({ name: "wall test", id, port, resume: null, permissionMode: "manual", has: (f) => flags.has(f) });
      expect(args).toContain("--settings");
      expect(args).toContain("--append-system-prompt");

      // Not signed in, the one-shot run stops after its start; flags and settings are checked first.
      const cwd = tempDir("zk-agent-cwd-");
      const r = await run(agent, [...args, "-p", "hello"], env, cwd, 45_000);
      expect(r.err.trim()).toBe(""); // a refused flag or settings entry is reported here
      expect(r.out).toContain("Not logged in");

      for (const end = Date.now() + 10_000; posts.length === 0 && Date.now() < end; ) await new Promise((res) => setTimeout(res, 50));
      expect(posts.map((p) => p.url)).toContain(`/hook/${id}/SessionStart`);
      const body = JSON.parse(posts.find((p) => p.url.endsWith("/SessionStart"))!.body) as Record<string, unknown>;
      expect(body.hook_event_name).toBe("SessionStart");
      expect(typeof body.session_id).toBe("string");
    } finally {
      await new Promise((r) => server.close(r));
    }
  });
});
