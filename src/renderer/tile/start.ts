// Starting a tile's session and taking its end.

import type { SessionState, StartTile } from "./host";
import { ipc, isWindows } from "../ipc";
import { claudeArgs } from "../claude/args";
import { installHint, shellCommand, tileEnv, type Command } from "./launch";
import { markBooted } from "./cover";
import { packed, stripAnsi } from "./screen";
import { renderDead, renderHeader } from "./header";

export function sessionState(attach: boolean, resumeId: string | null): SessionState {
  return { attach, awaitingReplay: false, replaying: false, resumeId, resumed: null, conversation: null };
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// The conversation the agent is to resume: the saved one while its transcript is there (a
// conversation that never got a prompt has none and cannot be resumed), else with
// `continueLatest` the folder's newest. An unanswered look-up leaves the resume to the agent.
async function conversationToResume(t: StartTile): Promise<string | null> {
  if (t.session.resumeId) {
    const written = await ipc.transcriptMtime(t.cwd, t.session.resumeId).catch(() => undefined);
    if (written !== null) return t.session.resumeId;
    t.host.log(`tile ${t.id.slice(0, 8)}: saved conversation has no transcript, starting fresh`);
    t.session.resumeId = null;
    t.claudeSessionId = null;
    return null;
  }
  if (t.continueLatest) return (await ipc.latestSessionId(t.cwd).catch(() => null)) || null;
  return null;
}

async function agentCommand(t: StartTile, claudePath: string): Promise<Command> {
  const resume = await conversationToResume(t);
  t.session.resumed = resume;
  const host = t.host;
  const args = claudeArgs({
    name: t.name,
    id: t.id,
    port: host.port,
    resume,
    permissionMode: host.permissionMode,
    has: (flag) => host.has(flag),
    isWindows,
  });
  return { program: claudePath, args };
}

// Takes over the session that the host still runs under the tile's id; false when it has
// gone meanwhile, and the tile starts its own.
async function attach(t: StartTile): Promise<boolean> {
  t.session.attach = false;
  t.session.awaitingReplay = true;
  const { cols, rows } = t.term;
  const taken = await ipc.ptyAttach(t.id, cols, rows).then(
    () => true,
    (e: unknown) => e !== "no tile", // a failed resize still took the session over
  );
  if (t.life.disposed) return true;
  if (!taken) {
    t.session.awaitingReplay = false;
    return false;
  }
  // The agent told its session id to the page that died; the saved one stands for it until
  // the next hook report, so that the saved tile and a later resume keep the conversation.
  if (!t.isShell && t.claudeSessionId === null) t.claudeSessionId = t.session.resumeId;
  t.host.log(`tile attach ${t.id.slice(0, 8)} ${t.isShell ? "shell" : "claude"} in ${t.cwd}`);
  markBooted(t);
  return true;
}

export async function start(t: StartTile): Promise<void> {
  if (t.life.disposed) return;
  try {
    t.fit.fit();
  } catch {
    // an unmeasured view keeps its default size
  }
  if (t.session.attach && (await attach(t))) {
    if (!t.life.disposed && t.status !== "exited") t.host.onStarted(t);
    return;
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
  const resuming = t.session.resumeId ? " (resume)" : "";
  t.host.log(`tile open ${t.id.slice(0, 8)} ${t.isShell ? "shell" : "claude"} in ${t.cwd}` + resuming);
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

// What the agent prints when the conversation it was to resume is not there.
const NO_CONVERSATION = "Noconversationfound";

/**
 * The end of the session, taken once the host has sent all of its output (the output events
 * come before the exit event) and the tile has taken that output in. A resume that the agent
 * refused is told by what it printed, whenever that came.
 */
export function exited(t: StartTile, code: number | null): void {
  if (t.life.disposed) return;
  t.status = "exited";
  const what = t.isShell ? "shell ended" : "session ended";
  t.tool = code !== null && code !== 0 ? `${what} with error ${code}` : what;
  markBooted(t);
  t.stopRefresh();
  if (t.session.resumed && code !== 0 && packed(stripAnsi(t.reading.lastOutput)).includes(NO_CONVERSATION)) {
    t.host.log(`tile ${t.id.slice(0, 8)}: saved conversation is gone, starting fresh`);
    t.claudeSessionId = null;
    t.session.resumeId = null;
    t.host.onResumeFailed(t);
    return;
  }
  t.host.log(`tile exit ${t.id.slice(0, 8)} code ${code === null ? "null" : code}`);
  t.session.conversation = knownConversation(t);
  renderDead(t);
  renderHeader(t);
  t.host.onChange(t);
  if (t.session.conversation === null && t.claudeSessionId) void askTranscript(t, t.claudeSessionId);
}

// A prompt or a resume means there is a conversation to continue; a session id alone (the
// agent gives one at its start) may be one that never got a prompt.
function knownConversation(t: StartTile): boolean | null {
  if (t.isShell) return false;
  if (t.lastPrompt || t.session.resumed) return true;
  return t.claudeSessionId ? null : false;
}

// The transcript tells whether the session id stands for a conversation; the panel follows.
async function askTranscript(t: StartTile, sessionId: string): Promise<void> {
  const written = await ipc.transcriptMtime(t.cwd, sessionId).catch(() => undefined);
  if (t.life.disposed || written === undefined) return;
  t.session.conversation = written !== null;
  renderDead(t);
}
