// The interface's one table of host commands, plus `on` for host events.
//
// Every member passes the host's answer on unchanged: it resolves with the JSON answer
// and rejects with the host's error text (or the shell's). Callers catch where they call
// and put their own fallback in place; only `log` swallows failures itself.

import type { HostEvents, SpawnArgs } from "./contract";
import { invoke, listen } from "./platform";

export type {
  CodeResult,
  ExeLocation,
  HookEvent,
  HostEvents,
  PairResult,
  ProjectEntry,
  PtyData,
  PtyExit,
  PtyReplay,
  PushResult,
  RemoteCommand,
  RunResult,
  SaveStatus,
  SpawnArgs,
  TranscriptEntry,
} from "./contract";

export const ipc = {
  ptySpawn: (a: SpawnArgs) => invoke("pty_spawn", { a }),
  ptyWrite: (id: string, data: string) => invoke("pty_write", { id, data }),
  ptyResize: (id: string, cols: number, rows: number) => invoke("pty_resize", { id, cols, rows }),
  ptyKill: (id: string) => invoke("pty_kill", { id }),
  // The terminal view has shown `bytes` UTF-16 code units of the session's "pty:data" text.
  ptyAck: (id: string, bytes: number) => invoke("pty_ack", { id, bytes }),
  // The ids of the sessions the host runs: after the web process died, those of the page before.
  ptySessions: () => invoke("pty_sessions"),
  // Takes over the running session `id` at this size; its recent output comes as "pty:replay".
  ptyAttach: (id: string, cols: number, rows: number) => invoke("pty_attach", { id, cols, rows }),
  stateGet: () => invoke("state_get"),
  stateSet: (state: unknown) => invoke("state_set", { state }),
  hookPort: () => invoke("hook_port"),
  hookTiles: (ids: string[]) => invoke("hook_tiles", { ids }),
  remotePair: (name: string) => invoke("remote_pair", { name }),
  remoteCode: (token: string) => invoke("remote_code", { token }),
  remoteAttachKeyBox: (token: string, code: string, keyBox: string) =>
    invoke("remote_attach_key_box", { token, code, keyBox }),
  remotePush: (token: string, state: unknown, done: number[]) =>
    invoke("remote_push", { token, state, done }),
  log: (line: string): Promise<void> =>
    invoke("log_line", { line }).then(
      () => undefined,
      () => undefined,
    ),
  logPath: () => invoke("log_path"),
  which: (program: string) => invoke("which", { program }),
  userShell: () => invoke("user_shell"),
  // A default stands only for an argument not given at all; "" and 0 are sent as given.
  runShell: (line: string, cwd: string = "", timeoutMs: number = 20000) =>
    invoke("run_shell", { line, cwd, timeoutMs }),
  runStdin: (program: string, args: string[], input: string, cwd: string = "", timeoutMs: number = 60000) =>
    invoke("run_stdin", { program, args, input, cwd, timeoutMs }),
  listProjects: () => invoke("list_projects"),
  latestSessionId: (cwd: string) => invoke("latest_session_id", { cwd }),
  readTranscript: (cwd: string, sessionId: string) =>
    invoke("read_transcript", { cwd, sessionId }),
  transcriptMtime: (cwd: string, sessionId: string) =>
    invoke("transcript_mtime", { cwd, sessionId }),
  claudeFirstRun: () => invoke("claude_first_run"),
  exeLocation: () => invoke("exe_location"),
  appVersion: () => invoke("app_version"),
  termRenderer: () => invoke("term_renderer"),
  launchOpen: () => invoke("launch_open"),
  homeDir: () => invoke("home_dir"),
  stripAnsi: (text: string) => invoke("strip_ansi", { text }),

  /** Subscribes to a host event; `cb` gets the payload alone. Resolves once in place. */
  on<K extends keyof HostEvents>(name: K, cb: (payload: HostEvents[K]) => void): Promise<() => void> {
    return listen(name, cb);
  },
};

export type Ipc = typeof ipc;

/** The platform flags, from a user-agent text. */
export function platformOf(userAgent: string): { isWindows: boolean; isMac: boolean; mod: "Ctrl" | "Cmd" | "Ctrl+Shift" } {
  const isWindows = userAgent.includes("Windows");
  const isMac = !isWindows && /Macintosh|Mac OS X/.test(userAgent);
  // On Linux the chord is Ctrl+Shift: Ctrl with a letter stays the terminal programs'.
  return { isWindows, isMac, mod: isWindows ? "Ctrl" : isMac ? "Cmd" : "Ctrl+Shift" };
}

const flags = platformOf(typeof navigator === "undefined" ? "" : navigator.userAgent);
/** The page runs on Windows (its user agent names it). */
export const isWindows = flags.isWindows;
/** The page runs on macOS: the chord key is Cmd there. */
export const isMac = flags.isMac;
/** The chord's name in texts shown to the user: "Ctrl" on Windows, "Cmd" on macOS, else "Ctrl+Shift". */
export const mod = flags.mod;
