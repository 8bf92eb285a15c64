// The argument list of an agent tile's process.

import { hookSettings } from "./hooks";
import { tilePrompt } from "./prompt";

export interface ClaudeArgsOptions {
  name: string; // the tile's name
  id: string; // the tile id, as registered with the hook endpoint
  port: number; // the hook endpoint's port
  resume?: string | null; // a session id to resume
  permissionMode: string; // the record's "manual", "acceptEdits" or "auto"
  has: (flag: string) => boolean; // whether this agent version knows the flag
  isWindows?: boolean;
}

// The agent calls the manual mode "default".
export function agentPermissionMode(mode: string): string {
  return mode === "manual" ? "default" : mode;
}

// Each value is one argument however long; pairs whose flag the agent lacks are left out.
export function claudeArgs(o: ClaudeArgsOptions): string[] {
  const win = o.isWindows ?? false;
  const args: string[] = [];
  if (o.has("--name") || o.has("-n")) args.push("-n", o.name);
  if (o.has("--settings")) args.push("--settings", hookSettings(o.id, o.port, win));
  if (o.resume && o.has("--resume")) args.push("--resume", o.resume);
  if (o.has("--permission-mode")) args.push("--permission-mode", agentPermissionMode(o.permissionMode));
  if (o.has("--append-system-prompt")) args.push("--append-system-prompt", tilePrompt(o.id, o.port, win));
  return args;
}
