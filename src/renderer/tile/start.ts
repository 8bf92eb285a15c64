// Starting a tile's session and taking its end.

import type { TileCore } from "./host";
import { ipc, isWindows } from "../ipc";
import { claudeArgs } from "../claude/args";
import { installHint, shellCommand, tileEnv, type Command } from "./launch";
import { markBooted } from "./cover";
import { renderDead, renderHeader } from "./header";

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

async function agentCommand(t: TileCore, claudePath: string): Promise<Command> {
  let resume = t.resumeId;
  if (!resume && t.continueLatest) resume = await ipc.latestSessionId(t.cwd).catch(() => null);
  const host = t.host;
  const args = claudeArgs({
    name: t.name,
    id: t.id,
    port: host.port,
    resume: resume || null,
    permissionMode: host.permissionMode,
    has: (flag) => host.has(flag),
    isWindows,
  });
  return { program: claudePath, args };
}

export async function start(t: TileCore): Promise<void> {
  if (t.life.disposed) return;
  try {
    t.fit.fit();
  } catch {
    // an unmeasured view keeps its default size
  }
  const env = tileEnv(t.id);
  let cmd: Command;
  const claudePath = t.host.claudePath;
  if (t.isShell) {
    cmd = await shellCommand(ipc);
  } else if (!claudePath) {
    t.term.write(installHint());
    cmd = await shellCommand(ipc);
  } else {
    cmd = await agentCommand(t, claudePath);
  }
  // A tile closed while its command was being looked up never starts a session.
  if (t.life.disposed) return;
  const { cols, rows } = t.term;
  t.host.log(
    `tile open ${t.id.slice(0, 8)} ${t.isShell ? "shell" : "claude"} in ${t.cwd}` + (t.resumeId ? " (resume)" : ""),
  );
  try {
    await ipc.ptySpawn({ id: t.id, program: cmd.program, args: cmd.args, cwd: t.cwd, env, cols, rows });
  } catch (e) {
    if (t.life.disposed) return;
    t.term.write("\r\n  could not start: " + errorText(e));
    exited(t, -1);
  }
  // The refresh of numbers and feed has nothing to do for a tile that already ended.
  if (t.life.disposed || t.status === "exited") return;
  t.host.onStarted(t);
}

export function exited(t: TileCore, code: number | null): void {
  if (t.life.disposed) return;
  t.status = "exited";
  t.tool = code !== null && code !== 0 ? `session ended with error ${code}` : "session ended";
  markBooted(t);
  t.stopRefresh();
  if (t.resumeId && code !== 0 && t.frame.includes("No conversation found")) {
    t.host.log(`tile ${t.id.slice(0, 8)}: saved conversation is gone, starting fresh`);
    t.claudeSessionId = null;
    t.resumeId = null;
    t.host.onResumeFailed(t);
    return;
  }
  t.host.log(`tile exit ${t.id.slice(0, 8)} code ${code === null ? "null" : code}`);
  renderDead(t);
  renderHeader(t);
  t.host.onChange(t);
}
