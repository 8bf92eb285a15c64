// Written by scripts/contract.mjs from src/contract.json, the contract between the host and
// the page; change that file, then run `node scripts/contract.mjs`.

/** The one argument of pty_spawn. */
export interface SpawnArgs {
  id: string;
  program: string;
  args: string[];
  cwd: string;
  env: [string, string][];
  cols: number;
  rows: number;
}

/** Answer of run_shell and run_stdin; code is -1 after a time-out or a failed start. */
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

/** The update that plugin:updater|check offers. */
export interface UpdateFound {
  version: string;
  notes: string;
}

export interface PtyData {
  id: string;
  data: string;
}

export interface PtyExit {
  id: string;
  code: number | null;
}

/** A running session's recent output, for the tile that took it over; ended once its output ended. */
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

/** Whether the host's last save of the record worked; error names the file and why. */
export interface SaveStatus {
  ok: boolean;
  error?: string;
}

/** Whether the desktop says a screen reader runs. */
export interface ScreenReader {
  enabled: boolean;
}

/** The host's events and what each carries. */
export interface HostEvents {
  "pty:data": PtyData;
  "pty:exit": PtyExit;
  "pty:replay": PtyReplay;
  "hook:event": HookEvent;
  "state:save": SaveStatus;
  "a11y:screen-reader": ScreenReader;
}

/** Every command the page may call: the keys it sends and what the answer is. */
export interface Commands {
  state_get: { args: Record<string, never>; answer: Record<string, unknown> };
  state_set: { args: { state: unknown }; answer: null };
  log_line: { args: { line: string }; answer: null };
  log_path: { args: Record<string, never>; answer: string };
  exe_location: { args: Record<string, never>; answer: ExeLocation };
  app_version: { args: Record<string, never>; answer: string };
  term_renderer: { args: Record<string, never>; answer: "webgl" | "dom" };
  launch_open: { args: Record<string, never>; answer: [string[], string[]] };
  home_dir: { args: Record<string, never>; answer: string };
  pty_spawn: { args: { a: SpawnArgs }; answer: null };
  pty_write: { args: { id: string; data: string }; answer: null };
  pty_resize: { args: { id: string; cols: number; rows: number }; answer: null };
  pty_kill: { args: { id: string }; answer: null };
  pty_ack: { args: { id: string; bytes: number }; answer: null };
  pty_sessions: { args: Record<string, never>; answer: string[] };
  pty_attach: { args: { id: string; cols: number; rows: number }; answer: null };
  hook_port: { args: Record<string, never>; answer: number };
  hook_tiles: { args: { ids: string[] }; answer: null };
  run_shell: { args: { line: string; cwd: string; timeoutMs: number }; answer: RunResult };
  run_stdin: { args: { program: string; args: string[]; input: string; cwd: string; timeoutMs: number }; answer: RunResult };
  which: { args: { program: string }; answer: string | null };
  user_shell: { args: Record<string, never>; answer: string | null };
  strip_ansi: { args: { text: string }; answer: string };
  claude_first_run: { args: Record<string, never>; answer: boolean };
  list_projects: { args: Record<string, never>; answer: ProjectEntry[] };
  latest_session_id: { args: { cwd: string }; answer: string | null };
  read_transcript: { args: { cwd: string; sessionId: string }; answer: TranscriptEntry[] };
  transcript_mtime: { args: { cwd: string; sessionId: string }; answer: number | null };
  remote_pair: { args: { name: string }; answer: PairResult };
  remote_code: { args: { token: string }; answer: CodeResult };
  remote_attach_key_box: { args: { token: string; code: string; keyBox: string }; answer: CodeResult };
  remote_push: { args: { token: string; state: unknown; done: number[] }; answer: PushResult };
  "plugin:event|listen": { args: { event: string }; answer: number };
  "plugin:window|set_title": { args: { title: string }; answer: null };
  "plugin:window|set_focus": { args: Record<string, never>; answer: null };
  "plugin:window|unminimize": { args: Record<string, never>; answer: null };
  "plugin:dialog|open": { args: { directory?: boolean; multiple?: boolean; title?: string; defaultPath?: string }; answer: string | string[] | null };
  "plugin:opener|open_url": { args: { url: string }; answer: null };
  "plugin:opener|open_log": { args: Record<string, never>; answer: null };
  "plugin:clipboard|read_primary": { args: Record<string, never>; answer: string | null };
  "plugin:a11y|screen_reader": { args: Record<string, never>; answer: boolean };
  "plugin:process|restart": { args: Record<string, never>; answer: null };
  "plugin:updater|check": { args: Record<string, never>; answer: UpdateFound | null };
  "plugin:updater|download_and_install": { args: { version: string }; answer: null };
  "plugin:autostart|enable": { args: Record<string, never>; answer: null };
  "plugin:autostart|disable": { args: Record<string, never>; answer: null };
  "plugin:autostart|is_enabled": { args: Record<string, never>; answer: boolean };
}

export type CommandName = keyof Commands;

/** Where each command runs on the host, and the keys it reads, in order. */
export const COMMANDS: { readonly [K in CommandName]: { readonly thread: "event" | "pool"; readonly args: readonly string[] } } = {
  state_get: { thread: "event", args: [] },
  state_set: { thread: "event", args: ["state"] },
  log_line: { thread: "event", args: ["line"] },
  log_path: { thread: "event", args: [] },
  exe_location: { thread: "event", args: [] },
  app_version: { thread: "event", args: [] },
  term_renderer: { thread: "event", args: [] },
  launch_open: { thread: "event", args: [] },
  home_dir: { thread: "event", args: [] },
  pty_spawn: { thread: "event", args: ["a"] },
  pty_write: { thread: "event", args: ["id", "data"] },
  pty_resize: { thread: "event", args: ["id", "cols", "rows"] },
  pty_kill: { thread: "event", args: ["id"] },
  pty_ack: { thread: "event", args: ["id", "bytes"] },
  pty_sessions: { thread: "event", args: [] },
  pty_attach: { thread: "event", args: ["id", "cols", "rows"] },
  hook_port: { thread: "event", args: [] },
  hook_tiles: { thread: "event", args: ["ids"] },
  run_shell: { thread: "pool", args: ["line", "cwd", "timeoutMs"] },
  run_stdin: { thread: "pool", args: ["program", "args", "input", "cwd", "timeoutMs"] },
  which: { thread: "event", args: ["program"] },
  user_shell: { thread: "event", args: [] },
  strip_ansi: { thread: "event", args: ["text"] },
  claude_first_run: { thread: "event", args: [] },
  list_projects: { thread: "pool", args: [] },
  latest_session_id: { thread: "event", args: ["cwd"] },
  read_transcript: { thread: "pool", args: ["cwd", "sessionId"] },
  transcript_mtime: { thread: "event", args: ["cwd", "sessionId"] },
  remote_pair: { thread: "event", args: ["name"] },
  remote_code: { thread: "event", args: ["token"] },
  remote_attach_key_box: { thread: "event", args: ["token", "code", "keyBox"] },
  remote_push: { thread: "event", args: ["token", "state", "done"] },
  "plugin:event|listen": { thread: "event", args: ["event"] },
  "plugin:window|set_title": { thread: "event", args: ["title"] },
  "plugin:window|set_focus": { thread: "event", args: [] },
  "plugin:window|unminimize": { thread: "event", args: [] },
  "plugin:dialog|open": { thread: "event", args: ["directory", "multiple", "title", "defaultPath"] },
  "plugin:opener|open_url": { thread: "event", args: ["url"] },
  "plugin:opener|open_log": { thread: "event", args: [] },
  "plugin:clipboard|read_primary": { thread: "event", args: [] },
  "plugin:a11y|screen_reader": { thread: "event", args: [] },
  "plugin:process|restart": { thread: "event", args: [] },
  "plugin:updater|check": { thread: "event", args: [] },
  "plugin:updater|download_and_install": { thread: "event", args: ["version"] },
  "plugin:autostart|enable": { thread: "event", args: [] },
  "plugin:autostart|disable": { thread: "event", args: [] },
  "plugin:autostart|is_enabled": { thread: "event", args: [] },
};

/** UTF-16 code units of pty:data text that the page has not yet acknowledged: the host's reader holds off above highMark and goes on at lowMark. */
export const FLOW = { highMark: 262144, lowMark: 196608 } as const;
