import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { createServer, type IncomingMessage, type Server } from "node:http";
import { createServer as createTcpServer, type AddressInfo, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { HOOK_EVENTS, hookSettings } from "./hooks";

const ID = "6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41";

function posixCommand(event: string): string {
  return (
    `f=$(mktemp); cat >"$f"; (curl -s -m 2 --noproxy '*' -X POST -H 'content-type: application/json' --data-binary @"$f" ` +
    `http://127.0.0.1:7790/hook/${ID}/${event} >/dev/null 2>&1; rm -f "$f") & exit 0`
  );
}

function windowsCommand(event: string): string {
  return (
    `powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "$b=[Console]::In.ReadToEnd(); ` +
    `try { Invoke-RestMethod -Method Post -Uri 'http://127.0.0.1:7790/hook/${ID}/${event}' -Body $b ` +
    `-ContentType 'application/json' -TimeoutSec 2 | Out-Null } catch {}; exit 0"`
  );
}

// The settings as they must read, keys in this order.
function expected(cmd: (event: string) => string): string {
  const h = (event: string) => [{ type: "command", command: cmd(event) }];
  return JSON.stringify({
    hooks: {
      UserPromptSubmit: [{ hooks: h("UserPromptSubmit") }],
      Notification: [{ hooks: h("Notification") }],
      Stop: [{ hooks: h("Stop") }],
      SessionStart: [{ hooks: h("SessionStart") }],
      PreToolUse: [{ matcher: "*", hooks: h("PreToolUse") }],
      PostToolUse: [{ matcher: "*", hooks: h("PostToolUse") }],
      StopFailure: [{ hooks: h("StopFailure") }],
    },
  });
}

describe("hook settings", () => {
  it.each([
    ["POSIX", false, posixCommand],
    ["Windows", true, windowsCommand],
  ])("%s settings, whole", (_name, isWindows, cmd) => {
    const got = hookSettings(ID, 7790, isWindows);
    expect(got).toBe(expected(cmd));
    expect(got).not.toMatch(/\n|": |, /);
  });

  it("has exactly the seven events; only the tool events carry a matcher, before the hooks", () => {
    const got = hookSettings(ID, 7790);
    const hooks = JSON.parse(got).hooks as Record<string, Array<Record<string, unknown>>>;
    expect(Object.keys(hooks)).toEqual([...HOOK_EVENTS]);
    for (const [event, list] of Object.entries(hooks)) {
      expect(list).toHaveLength(1);
      const keys = Object.keys(list[0]!);
      expect(keys).toEqual(event.endsWith("ToolUse") ? ["matcher", "hooks"] : ["hooks"]);
    }
    expect(got.split('"matcher":"*"')).toHaveLength(3);
  });

  it("escapes the Windows command's double quotes as JSON does", () => {
    const got = hookSettings(ID, 7790, true);
    expect(got).toContain('-Command \\"$b=');
    expect(got).toContain('exit 0\\""}');
    const cmd = JSON.parse(got).hooks.Stop[0].hooks[0].command as string;
    expect(cmd.startsWith('powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "')).toBe(true);
    expect(cmd.endsWith('exit 0"')).toBe(true);
  });
});

// Real runs of the POSIX hook command with /bin/sh and curl against a loopback endpoint.
describe("POSIX hook command, run", { timeout: 30_000 }, () => {
  const cleanups: Array<() => void> = [];
  afterEach(() => {
    while (cleanups.length) cleanups.pop()!();
  });

  function tempDir(): string {
    const dir = mkdtempSync(join(tmpdir(), "zk-hook-"));
    cleanups.push(() => rmSync(dir, { recursive: true, force: true }));
    return dir;
  }

  function listen(server: Server | ReturnType<typeof createTcpServer>): Promise<number> {
    cleanups.push(() => server.close());
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve((server.address() as AddressInfo).port)));
  }

  // Runs the command of `event` with `input` on stdin; resolves with its exit code and time taken.
  function runHook(port: number, event: string, input: string, tmp: string, extraEnv: NodeJS.ProcessEnv = {}): Promise<{ code: number | null; ms: number }> {
    const cmd = JSON.parse(hookSettings(ID, port)).hooks[event][0].hooks[0].command as string;
    const start = Date.now();
    const child = spawn("/bin/sh", ["-c", cmd], {
      env: { PATH: process.env.PATH ?? "/usr/bin:/bin", TMPDIR: tmp, ...extraEnv },
      stdio: ["pipe", "ignore", "ignore"],
    });
    child.stdin.end(input);
    return new Promise((resolve, reject) => {
      child.on("error", reject);
      child.on("exit", (code) => resolve({ code, ms: Date.now() - start }));
    });
  }

  async function until(cond: () => boolean, ms: number): Promise<boolean> {
    for (const end = Date.now() + ms; Date.now() < end; ) {
      if (cond()) return true;
      await new Promise((r) => setTimeout(r, 20));
    }
    return cond();
  }

  it("posts the hook's JSON unchanged to the event's URL, past any proxy, exits 0 and leaves no temporary file", async () => {
    const got: Array<{ req: IncomingMessage; body: string }> = [];
    const server = createServer((req, res) => {
      let body = "";
      req.setEncoding("utf8");
      req.on("data", (c: string) => (body += c));
      req.on("end", () => {
        got.push({ req, body });
        res.writeHead(200, { "content-type": "application/json" }).end('{"ok":true}');
      });
    });
    const port = await listen(server);
    const tmp = tempDir();
    const input = JSON.stringify({ session_id: "s-1", prompt: "Grüße, 'quoted' \"and\" $HOME `x`\nnext line", hook_event_name: "UserPromptSubmit" }) + "\n";

    // A proxy in the environment must not see the prompt (nor break the post).
    const proxy = "http://127.0.0.1:9";
    const run = await runHook(port, "UserPromptSubmit", input, tmp, { http_proxy: proxy, HTTPS_PROXY: proxy, ALL_PROXY: proxy });
    expect(run.code).toBe(0);
    expect(await until(() => got.length === 1, 10_000)).toBe(true);
    const { req, body } = got[0]!;
    expect(req.method).toBe("POST");
    expect(req.url).toBe(`/hook/${ID}/UserPromptSubmit`);
    expect(req.headers["content-type"]).toBe("application/json");
    expect(body).toBe(input);
    expect(await until(() => readdirSync(tmp).length === 0, 10_000)).toBe(true);
  });

  it("exits 0 at once when nothing listens", async () => {
    const probe = createServer();
    const port = await listen(probe);
    await new Promise((r) => probe.close(r));
    const tmp = tempDir();

    const run = await runHook(port, "Stop", '{"session_id":"s-2"}', tmp);
    expect(run.code).toBe(0);
    expect(run.ms).toBeLessThan(1500);
    expect(await until(() => readdirSync(tmp).length === 0, 10_000)).toBe(true);
  });

  it("exits 0 at once when the endpoint never answers, and gives up after about 2 seconds", async () => {
    const sockets: Socket[] = [];
    let closedAt = 0;
    const silent = createTcpServer((s) => {
      sockets.push(s);
      s.on("data", () => {}); // read the request, answer nothing
      s.on("close", () => (closedAt = Date.now()));
    });
    cleanups.push(() => sockets.forEach((s) => s.destroy()));
    const port = await listen(silent);
    const tmp = tempDir();

    const start = Date.now();
    const run = await runHook(port, "Notification", '{"notification_type":"permission_prompt"}', tmp);
    expect(run.code).toBe(0);
    expect(run.ms).toBeLessThan(1500);
    expect(await until(() => closedAt > 0, 10_000)).toBe(true);
    expect(closedAt - start).toBeGreaterThanOrEqual(1500);
    expect(await until(() => readdirSync(tmp).length === 0, 10_000)).toBe(true);
  });
});
