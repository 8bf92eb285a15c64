// Reading a session's output as text: escape stripping, the waiting/busy patterns and
// the boot marks. The agent draws words with cursor moves between them, so most tests
// also run on "packed" text with all white space removed. No DOM.

import type { TileStatus } from "./host";

export const ANSI_RE = /\x1b[\[\]()#;?]*[0-9;]*[0-9A-PR-TZcf-nqrty=><]/g;

export function stripAnsi(text: string): string {
  return text.replace(ANSI_RE, "");
}

export function packed(text: string): string {
  return text.replace(/\s+/g, "");
}

export const waitingRe =
  /Do you want to|Would you like to|1\.\s*Yes|\(y\/n\)|Approve|awaiting your|Press Enter to continue|trust this folder|Enter to confirm/i;
export const busyRe = /esc to interrupt|ctrl\+c to (stop|interrupt)/i;
export const waitingPackedRe = /Doyouwantto|Wouldyouliketo|1\.Yes|trustthisfolder|Entertoconfirm|PressEntertocontinue/i;
export const busyPackedRe = /esctointerrupt/i;

export const BOOT_MARKS = ["ClaudeCode", "trustthisfolder", "\u203a", "Tipsforgettingstarted"];

// The boot cover may go once the output shows a mark or plenty of text.
export function bootSeen(bootBuf: string): boolean {
  const p = packed(stripAnsi(bootBuf));
  return p.length > 1500 || BOOT_MARKS.some((m) => p.includes(m));
}

// The status that a quiet screen shows; waiting wins over busy.
export function readStatus(tail: string, p: string = packed(tail)): Exclude<TileStatus, "exited"> {
  if (waitingRe.test(tail) || waitingPackedRe.test(p)) return "waiting";
  if (busyRe.test(tail) || busyPackedRe.test(p)) return "busy";
  return "idle";
}

// The agent's folder-trust question, on packed text. In the home folder the agent names
// the folder as the home folder where elsewhere it says "Accessing workspace:".
export function asksFolderTrust(p: string): boolean {
  return p.includes("trustthisfolder") && (p.includes("Accessingworkspace") || p.includes("Thisisyourhomefolder"));
}
