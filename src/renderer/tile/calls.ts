// The host commands a tile calls.

import { invoke } from "../platform";

export interface SpawnArgs {
  id: string;
  program: string;
  args: string[];
  cwd: string;
  env: [string, string][];
  cols: number;
  rows: number;
}

export const calls = {
  ptySpawn: (a: SpawnArgs) => invoke<null>("pty_spawn", { a }),
  ptyWrite: (id: string, data: string) => invoke<null>("pty_write", { id, data }),
  ptyResize: (id: string, cols: number, rows: number) => invoke<null>("pty_resize", { id, cols, rows }),
  ptyKill: (id: string) => invoke<null>("pty_kill", { id }),
  which: (program: string) => invoke<string | null>("which", { program }),
  latestSessionId: (cwd: string) => invoke<string | null>("latest_session_id", { cwd }),
};
