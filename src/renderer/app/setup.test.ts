// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { App, mergeState } from "./index";
import { installLine, loginLine } from "./setup";
import { standIn, type Answer } from "../../../tests/renderer/support/agent_fixture";
import type { Tile } from "../tile";
import { Lifetime } from "../tile/lifetime";

afterEach(() => {
  vi.useRealTimers();
});

const HELP = "Usage: claude [options]\n  -n, --name <name>\n  --settings <file>\n  --model <model>\n";
type Run = { code: number; out: string; timed_out: boolean };
const ok = (out: string, code = 0): Run => ({ code, out, timed_out: false });

// An App on a stand-in shell: `which` finds `path`; `run_stdin` answers by its first argument.
function appWith(path: string | null, help: Answer, status: Answer) {
  document.body.innerHTML = `<main id="wall"></main>`;
  const calls = standIn({
    which: () => path,
    run_stdin: (a) => ((a.args as string[])[0] === "--help" ? help(a) : status(a)),
    claude_first_run: () => true,
  });
  const app = new App();
  app.state = mergeState({});
  const logs = () => calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line as string);
  const runs = () => calls.filter((c) => c.cmd === "run_stdin").map((c) => c.args);
  return { app, calls, logs, runs };
}

describe("the setup probe", () => {
  const cases: {
    what: string;
    path?: string | null;
    help?: Answer;
    status?: Answer;
    stage: string;
    email?: string | null;
    method?: string;
    flags?: string[] | null;
    log?: string;
    firstRun?: boolean;
  }[] = [
    { what: "no claude anywhere", path: null, stage: "needsInstall", flags: [], log: "claude not found" },
    {
      what: "signed out",
      status: () => ok('{"loggedIn": false, "authMethod": "none"}', 1),
      stage: "needsLogin",
      flags: ["--model", "--name", "--settings", "-n"],
      log: "claude found, flags: --model --name --settings -n",
    },
    {
      what: "signed in, with text before the object",
      status: () => ok('Checking…\n{"loggedIn": true, "email": "ana@example.com"}\n'),
      stage: "ready",
      email: "ana@example.com",
      firstRun: true,
    },
    {
      what: "signed in with an API key",
      status: () => ok('{"loggedIn": true, "authMethod": "api_key", "apiKeySource": "ANTHROPIC_API_KEY"}'),
      stage: "ready",
      method: "api_key",
      firstRun: true,
    },
    { what: "a second object after the first", status: () => ok('{"loggedIn": true}\n{"x": 1}'), stage: "needsInstall" },
    {
      what: "no JSON while flags are known",
      status: () => ok("unknown command auth", 2),
      stage: "needsLogin",
      log: "setup: claude found but 'auth status --json' gave no JSON (code 2)",
    },
    {
      what: "no JSON and no flags known",
      help: () => ok("spawn failed: No such file or directory", -1),
      status: () => ok(""),
      stage: "needsInstall",
      flags: [],
    },
    {
      what: "a failed status call",
      status: () => {
        throw new Error("gone");
      },
      stage: "needsLogin",
      log: "setup: claude found but 'auth status --json' gave no JSON (code undefined)",
    },
    {
      what: "a help probe that prints nothing keeps every flag",
      help: () => ({ code: -1, out: "", timed_out: true }),
      status: () => ok('{"loggedIn": false}'),
      stage: "needsLogin",
      flags: null,
    },
    {
      what: "a help probe that timed out after printing still counts",
      help: () => ({ code: -1, out: "  --permission-mode <mode>\n", timed_out: true }),
      status: () => ok('{"loggedIn": false}'),
      stage: "needsLogin",
      flags: ["--permission-mode"],
    },
  ];

  for (const c of cases) {
    it(c.what, async () => {
      const { app, calls, logs } = appWith(c.path === undefined ? "/usr/local/bin/claude" : c.path, c.help ?? (() => ok(HELP)), c.status ?? (() => ok("")));
      // As the boot: the program and its flags first, then the setup probe.
      await app.agent.probeClaude();
      await app.agent.probe();
      expect(app.setup).toEqual({ stage: c.stage, email: c.email ?? null, method: c.method ?? null });
      if (c.flags !== undefined) expect(app.flags === null ? null : [...app.flags].sort()).toEqual(c.flags);
      if (c.log) expect(logs()).toContain(c.log);
      expect(logs()).toContain(`setup stage: ${c.stage} (${c.email ?? ""})`);
      expect(calls.some((x) => x.cmd === "claude_first_run")).toBe(c.firstRun === true);
    });
  }

  it("runs the help and the status with their time-outs and an empty input", async () => {
    const { app, runs } = appWith("/usr/local/bin/claude", () => ok(HELP), () => ok('{"loggedIn": false}'));
    await app.agent.probe();
    expect(runs()).toEqual([
      { program: "/usr/local/bin/claude", args: ["--help"], input: "", cwd: "", timeoutMs: 20000 },
      { program: "/usr/local/bin/claude", args: ["auth", "status", "--json"], input: "", cwd: "", timeoutMs: 15000 },
    ]);
  });

  it("a stage change redraws the empty card", async () => {
    const { app } = appWith("/c", () => ok(HELP), () => ok('{"loggedIn": false}'));
    await app.agent.probe();
    expect(document.querySelector("#wall .empty-card")?.textContent).toContain("Sign in");
  });

  it("has: every flag before a probe, none after claude was not found", async () => {
    const { app } = appWith(null, () => ok(""), () => ok(""));
    expect(app.has("--settings")).toBe(true);
    await app.agent.probeClaude();
    expect(app.has("--settings")).toBe(false);
  });

  it("an unchanged stage logs once; ready is final", async () => {
    const { app, logs, runs } = appWith("/c", () => ok(HELP), () => ok('{"loggedIn": false}'));
    await app.agent.probe();
    await app.agent.probe();
    expect(logs().filter((l) => l.startsWith("setup stage:"))).toHaveLength(1);
    app.agent.setStage("ready", "a@b");
    const before = runs().length;
    await app.agent.probe();
    expect(runs().length).toBe(before);
    expect(app.setup.stage).toBe("ready");
  });

  it("a slow probe that ends after another reached ready leaves it ready", async () => {
    let release: (r: Run) => void = () => {};
    let first = true;
    const { app } = appWith(
      "/c",
      () => ok(HELP),
      () => {
        if (!first) return ok('{"loggedIn": true}');
        first = false;
        return new Promise<Run>((r) => (release = r));
      },
    );
    const slow = app.agent.probe();
    await new Promise((r) => setTimeout(r, 0));
    await app.agent.probe();
    expect(app.setup.stage).toBe("ready");
    release(ok('{"loggedIn": false}'));
    await slow;
    expect(app.setup.stage).toBe("ready");
  });
});

describe("install and sign-in tiles", () => {
  it("types their line into a visible shell tile in the home folder, 800 ms later", async () => {
    vi.useFakeTimers();
    const { app, logs } = appWith(null, () => ok(""), () => ok(""));
    app.homeDir = "/home/ana";
    const sent: string[] = [];
    const opened: unknown[] = [];
    const lives: Lifetime[] = [];
    (app as unknown as { open: (o: unknown) => Promise<Tile> }).open = async (o) => {
      opened.push(o);
      lives.push(new Lifetime());
      return { send: (s: string) => sent.push(s), life: lives.at(-1) } as unknown as Tile;
    };
    await app.agent.install();
    app.claudePath = "/home/ana/.local/bin/it's/claude";
    await app.agent.login();
    expect(opened).toEqual([
      { cwd: "/home/ana", name: "install Claude Code", isShell: true },
      { cwd: "/home/ana", name: "sign in to Claude", isShell: true },
    ]);
    expect(logs()).toEqual(expect.arrayContaining(["install: started", "login: started"]));
    await vi.advanceTimersByTimeAsync(799);
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent).toEqual([installLine(false) + "\r", "'/home/ana/.local/bin/it'\\''s/claude' auth login\r"]);

    // A tile closed before its line is due takes no write.
    await app.agent.install();
    lives.at(-1)!.dispose();
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent).toHaveLength(2);
  });

  it("the lines", () => {
    expect(installLine(false)).toBe(
      "curl --proto '=https' --tlsv1.2 -fsSL --connect-timeout 15 --max-time 600 https://claude.ai/install.sh | bash",
    );
    expect(installLine(true)).toBe("irm https://claude.ai/install.ps1 | iex");
    expect(loginLine(null, false)).toBe("claude auth login");
    expect(loginLine(null, true)).toBe("claude auth login");
    expect(loginLine("C:\\Users\\a\\.local\\bin\\claude.exe", true)).toBe('& "C:\\Users\\a\\.local\\bin\\claude.exe" auth login');
  });
});
