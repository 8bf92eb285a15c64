// The interface's one table of host commands, plus `on` for host events.
//
// Every member passes the host's answer on unchanged: it resolves with the JSON answer
// and rejects with the host's error text (or the shell's). Callers catch where they call
// and put their own fallback in place; only `log` swallows failures itself.

import { invoke, listen } from "./platform";

/** The one argument of `pty_spawn`. */
export interface SpawnArgs {
  id: string;
  program: string;
  args: string[];
  cwd: string;
  env: [string, string][];
  cols: number;
  rows: number;
}

/** Answer of `run_shell` and `run_stdin`; `code` is -1 after a time-out or a failed start. */
export interface RunResult {
  code: number;
  out: string;
  timed_out: boolean;
}

export interface ProjectEntry {
  dir: string;
  name: string;
  keywords: string;
}

export interface TranscriptEntry {
  role: string;
  text: string;
  ts: string;
  tools: string[];
}

export interface PairResult {
  device_id: string;
  device_token: string;
  code: string;
  expires: string;
}

export interface CodeResult {
  code: string;
  expires: string;
}

/** One phone command as the remote API relays it. */
export interface RemoteCommand {
  id: number;
  tile_id: string | null;
  kind: string;
  payload: unknown;
}

export interface PushResult {
  commands: RemoteCommand[];
  paired: boolean;
}

export interface ExeLocation {
  path: string;
  warn: boolean;
}

/** Payloads of the host's events. */
export interface PtyData {
  id: string;
  data: string;
}
export interface PtyExit {
  id: string;
  code: number | null;
}
/** A running session's recent output, for the tile that took it over; `ended` once its output ended. */
export interface PtyReplay {
  id: string;
  data: string;
  ended: boolean;
}
export interface HookEvent {
  route: string;
  tile: string;
  event: string;
  body: Record<string, unknown>;
}
/** Whether the host's last save of the record worked; `error` names the file and why. */
export interface SaveStatus {
  ok: boolean;
  error?: string;
}
export interface HostEvents {
  "pty:data": PtyData;
  "pty:exit": PtyExit;
  "pty:replay": PtyReplay;
  "hook:event": HookEvent;
  "state:save": SaveStatus;
}

export const ipc = {
  ptySpawn: (a: SpawnArgs) => invoke<null>("pty_spawn", { a }),
  ptyWrite: (id: string, data: string) => invoke<null>("pty_write", { id, data }),
  ptyResize: (id: string, cols: number, rows: number) => invoke<null>("pty_resize", { id, cols, rows }),
  ptyKill: (id: string) => invoke<null>("pty_kill", { id }),
  // The terminal view has shown `bytes` UTF-16 code units of the session's "pty:data" text.
  ptyAck: (id: string, bytes: number) => invoke<null>("pty_ack", { id, bytes }),
  // The ids of the sessions the host runs: after the web process died, those of the page before.
  ptySessions: () => invoke<string[]>("pty_sessions"),
  // Takes over the running session `id` at this size; its recent output comes as "pty:replay".
  ptyAttach: (id: string, cols: number, rows: number) => invoke<null>("pty_attach", { id, cols, rows }),
  stateGet: () => invoke<Record<string, unknown>>("state_get"),
  stateSet: (state: unknown) => invoke<null>("state_set", { state }),
  hookPort: () => invoke<number>("hook_port"),
  hookTiles: (ids: string[]) => invoke<null>("hook_tiles", { ids }),
  remotePair: (name: string) => invoke<PairResult>("remote_pair", { name }),
  remoteCode: (token: string) => invoke<CodeResult>("remote_code", { token }),
  remoteAttachKeyBox: (token: string, code: string, keyBox: string) =>
    invoke<CodeResult>("remote_attach_key_box", { token, code, keyBox }),
  remotePush: (token: string, state: unknown, done: number[]) =>
    invoke<PushResult>("remote_push", { token, state, done }),
  log: (line: string): Promise<void> =>
    invoke("log_line", { line }).then(
      () => undefined,
      () => undefined,
    ),
  logPath: () => invoke<string>("log_path"),
  which: (program: string) => invoke<string | null>("which", { program }),
  userShell: () => invoke<string | null>("user_shell"),
  // A default stands only for an argument not given at all; "" and 0 are sent as given.
  runShell: (line: string, cwd: string = "", timeoutMs: number = 20000) =>
    invoke<RunResult>("run_shell", { line, cwd, timeoutMs }),
  runStdin: (program: string, args: string[], input: string, cwd: string = "", timeoutMs: number = 60000) =>
    invoke<RunResult>("run_stdin", { program, args, input, cwd, timeoutMs }),
  listProjects: () => invoke<ProjectEntry[]>("list_projects"),
  latestSessionId: (cwd: string) => invoke<string | null>("latest_session_id", { cwd }),
  readTranscript: (cwd: string, sessionId: string) =>
    invoke<TranscriptEntry[]>("read_transcript", { cwd, sessionId }),
  transcriptMtime: (cwd: string, sessionId: string) =>
    invoke<number | null>("transcript_mtime", { cwd, sessionId }),
  claudeFirstRun: () => invoke<boolean>("claude_first_run"),
  exeLocation: () => invoke<ExeLocation>("exe_location"),
  appVersion: () => invoke<string>("app_version"),
  termRenderer: () => invoke<string>("term_renderer"),
  launchOpen: () => invoke<[string[], string[]]>("launch_open"),
  homeDir: () => invoke<string>("home_dir"),
  stripAnsi: (text: string) => invoke<string>("strip_ansi", { text }),

  /** Subscribes to a host event; `cb` gets the payload alone. Resolves once in place. */
  on<K extends keyof HostEvents>(name: K, cb: (payload: HostEvents[K]) => void): Promise<() => void> {
    return listen<HostEvents[K]>(name, cb);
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
