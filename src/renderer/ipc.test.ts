import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMMANDS } from "./contract";
import { ipc, platformOf } from "./ipc";

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];
let answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

beforeEach(() => {
  calls = [];
  answer = async () => null;
  vi.stubGlobal("window", {
    __zelkwall: {
      invoke: (cmd: string, args: Record<string, unknown>) => {
        calls.push({ cmd, args });
        return answer(cmd, args);
      },
    },
  });
});
afterEach(() => vi.unstubAllGlobals());

const spawn = { id: "t", program: "/bin/sh", args: [], cwd: "/", env: [["A", "1"]] as [string, string][], cols: 80, rows: 24 };

describe("ipc sends each command under its name with exactly its keys, in order", () => {
  const table: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["ptySpawn", () => ipc.ptySpawn(spawn), "pty_spawn", { a: spawn }],
    ["ptyWrite", () => ipc.ptyWrite("t", "x"), "pty_write", { id: "t", data: "x" }],
    ["ptyResize", () => ipc.ptyResize("t", 80, 24), "pty_resize", { id: "t", cols: 80, rows: 24 }],
    ["ptyKill", () => ipc.ptyKill("t"), "pty_kill", { id: "t" }],
    ["ptyAck", () => ipc.ptyAck("t", 16384), "pty_ack", { id: "t", bytes: 16384 }],
    ["ptySessions", () => ipc.ptySessions(), "pty_sessions", {}],
    ["ptyAttach", () => ipc.ptyAttach("t", 80, 24), "pty_attach", { id: "t", cols: 80, rows: 24 }],
    ["stateGet", () => ipc.stateGet(), "state_get", {}],
    ["stateSet", () => ipc.stateSet({ a: 1 }), "state_set", { state: { a: 1 } }],
    ["hookPort", () => ipc.hookPort(), "hook_port", {}],
    ["hookTiles", () => ipc.hookTiles(["a", "b"]), "hook_tiles", { ids: ["a", "b"] }],
    ["remotePair", () => ipc.remotePair("desk"), "remote_pair", { name: "desk" }],
    ["remoteCode", () => ipc.remoteCode("tok"), "remote_code", { token: "tok" }],
    ["remoteAttachKeyBox", () => ipc.remoteAttachKeyBox("tok", "123", "box"), "remote_attach_key_box", { token: "tok", code: "123", keyBox: "box" }],
    ["remotePush", () => ipc.remotePush("tok", null, [1, 2]), "remote_push", { token: "tok", state: null, done: [1, 2] }],
    ["log", () => ipc.log("hello"), "log_line", { line: "hello" }],
    ["logPath", () => ipc.logPath(), "log_path", {}],
    ["which", () => ipc.which("claude"), "which", { program: "claude" }],
    ["userShell", () => ipc.userShell(), "user_shell", {}],
    ["listProjects", () => ipc.listProjects(), "list_projects", {}],
    ["latestSessionId", () => ipc.latestSessionId("/p"), "latest_session_id", { cwd: "/p" }],
    ["readTranscript", () => ipc.readTranscript("/p", "s"), "read_transcript", { cwd: "/p", sessionId: "s" }],
    ["transcriptMtime", () => ipc.transcriptMtime("/p", "s"), "transcript_mtime", { cwd: "/p", sessionId: "s" }],
    ["claudeFirstRun", () => ipc.claudeFirstRun(), "claude_first_run", {}],
    ["exeLocation", () => ipc.exeLocation(), "exe_location", {}],
    ["appVersion", () => ipc.appVersion(), "app_version", {}],
    ["termRenderer", () => ipc.termRenderer(), "term_renderer", {}],
    ["launchOpen", () => ipc.launchOpen(), "launch_open", {}],
    ["homeDir", () => ipc.homeDir(), "home_dir", {}],
    ["stripAnsi", () => ipc.stripAnsi("\x1b[1mx"), "strip_ansi", { text: "\x1b[1mx" }],
  ];

  it.each(table)("%s", async (_name, call, cmd, args) => {
    await call();
    expect(calls).toHaveLength(1);
    expect(calls[0]!.cmd).toBe(cmd);
    expect(calls[0]!.args).toStrictEqual(args);
    expect(Object.keys(calls[0]!.args)).toEqual(Object.keys(args));
  });

  it("covers every host command of the contract, plus on", () => {
    const members = Object.keys(ipc).filter((k) => k !== "on");
    expect(new Set([...table.map((t) => t[0]), "runShell", "runStdin"])).toEqual(new Set(members));
    const hostCommands = Object.keys(COMMANDS).filter((c) => !c.startsWith("plugin:"));
    expect(new Set([...table.map((t) => t[2]), "run_shell", "run_stdin"])).toEqual(new Set(hostCommands));
  });
});

describe("runShell and runStdin defaults stand only for arguments not given", () => {
  it.each([
    ["line only", () => ipc.runShell("ls"), { line: "ls", cwd: "", timeoutMs: 20000 }],
    ["given empty cwd and 5000", () => ipc.runShell("ls", "", 5000), { line: "ls", cwd: "", timeoutMs: 5000 }],
    ["given zero time-out", () => ipc.runShell("ls", "/tmp", 0), { line: "ls", cwd: "/tmp", timeoutMs: 0 }],
  ])("runShell %s", async (_n, call, args) => {
    await call();
    expect(calls[0]).toEqual({ cmd: "run_shell", args });
    expect(Object.keys(calls[0]!.args)).toEqual(["line", "cwd", "timeoutMs"]);
  });

  it.each([
    ["all five given", () => ipc.runStdin("/bin/claude", ["--help"], "", "", 20000), { program: "/bin/claude", args: ["--help"], input: "", cwd: "", timeoutMs: 20000 }],
    ["three given", () => ipc.runStdin("/bin/cat", [], "in"), { program: "/bin/cat", args: [], input: "in", cwd: "", timeoutMs: 60000 }],
  ])("runStdin %s", async (_n, call, args) => {
    await call();
    expect(calls[0]).toEqual({ cmd: "run_stdin", args });
    expect(Object.keys(calls[0]!.args)).toEqual(["program", "args", "input", "cwd", "timeoutMs"]);
  });
});

describe("answers and failures pass through unchanged", () => {
  it("resolves with the host's JSON value as it is", async () => {
    answer = async (cmd) => (cmd === "hook_port" ? 7790 : { code: 0, out: "x", timed_out: false });
    await expect(ipc.hookPort()).resolves.toBe(7790);
    await expect(ipc.runShell("x")).resolves.toEqual({ code: 0, out: "x", timed_out: false });
  });

  it("rejects with the host's error text", async () => {
    answer = async () => Promise.reject("no tile");
    await expect(ipc.ptyWrite("gone", "x")).rejects.toBe("no tile");
  });

  it("log swallows a failing host and a missing bridge", async () => {
    answer = async () => Promise.reject("disk full");
    await expect(ipc.log("x")).resolves.toBeUndefined();
    vi.stubGlobal("window", {});
    await expect(ipc.log("x")).resolves.toBeUndefined();
  });
});

describe("platform flags", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Edg/120", true, "Ctrl"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", false, "Ctrl+Shift"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", false, "Cmd"],
  ])("%s", (ua, isWindows, mod) => {
    expect(platformOf(ua)).toMatchObject({ isWindows, mod });
  });
});
