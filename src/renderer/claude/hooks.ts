// The hook settings handed to every agent tile: seven hook events, each posting its JSON to the
// wall's loopback endpoint and never failing the agent.

import { baseUrl } from "./words";

export const HOOK_EVENTS = [
  "UserPromptSubmit",
  "Notification",
  "Stop",
  "SessionStart",
  "PreToolUse",
  "PostToolUse",
  "StopFailure",
] as const;

export type HookEventName = (typeof HOOK_EVENTS)[number];

// Tool events match every tool.
const MATCHED: ReadonlySet<string> = new Set(["PreToolUse", "PostToolUse"]);

export function hookUrl(port: number, id: string, event: string): string {
  return baseUrl(port) + "/hook/" + id + "/" + event;
}

// Reads the event JSON from standard input, posts it with a 2-second limit, ignores every
// failure and exits 0. The POSIX form posts in the background from a temporary file, never
// through a proxy from the environment: the JSON holds the user's prompts and tool inputs,
// and the endpoint is on this machine.
export function hookCommand(url: string, isWindows: boolean): string {
  const q = '"';
  if (isWindows) {
    return (
      "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -Command " +
      q +
      "$b=[Console]::In.ReadToEnd(); try { Invoke-RestMethod -Method Post -Uri '" +
      url +
      "' -Body $b -ContentType 'application/json' -TimeoutSec 2 | Out-Null } catch {}; exit 0" +
      q
    );
  }
  const f = q + "$f" + q;
  return (
    "f=$(mktemp); cat >" +
    f +
    "; (curl -s -m 2 --noproxy '*' -X POST -H 'content-type: application/json' --data-binary @" +
    f +
    " " +
    url +
    " >/dev/null 2>&1; rm -f " +
    f +
    ") & exit 0"
  );
}

// The settings as one compact JSON text.
export function hookSettings(id: string, port: number, isWindows = false): string {
  const hooks: Record<string, unknown[]> = {};
  for (const event of HOOK_EVENTS) {
    const list = [{ type: "command", command: hookCommand(hookUrl(port, id, event), isWindows) }];
    hooks[event] = [MATCHED.has(event) ? { matcher: "*", hooks: list } : { hooks: list }];
  }
  return JSON.stringify({ hooks });
}
