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

// A rule of the agent's layout: a line of "─" across the screen, with the session's name
// written into it near the end where the agent has one ("──── shop ─").
function isRule(line: string): boolean {
  const l = line.trim();
  return l.length >= 20 && l.startsWith("\u2500".repeat(8)) && l.endsWith("\u2500");
}

// The agent's prompt box: the rows between its two rules start with its prompt mark.
function isPromptBox(rows: string[]): boolean {
  const first = rows.find((r) => r.trim() !== "");
  return first !== undefined && first.trimStart().startsWith("\u276f");
}

/**
 * The live prompt area: what the agent draws below its replies, at the bottom of the screen.
 * Its prompt box and the question that takes the box's place both stand between rules (the
 * lower one may be left out); below the lower rule the agent shows its status line. The
 * area is the question with what is below it, or only what is below the prompt box. A
 * screen without such a rule (a program other than the agent's prompt) is read whole.
 */
export function promptArea(screen: string): string {
  const lines = screen.split("\n");
  const rules: number[] = [];
  lines.forEach((l, i) => isRule(l) && rules.push(i));
  const last = rules[rules.length - 1];
  if (last === undefined) return screen;
  const below = lines.slice(last + 1);
  const prev = rules[rules.length - 2];
  if (prev === undefined) return below.join("\n");
  const between = lines.slice(prev + 1, last);
  return (isPromptBox(between) ? below : [...between, ...below]).join("\n");
}

// A choice row with the selection mark on it ("❯ 1. Yes").
const choiceRe = /^\s*\u276f\s*\d+\.\s*\S/m;

/** Whether the screen shows a question the agent is asking now. */
export function asksNow(screen: string): boolean {
  const area = promptArea(screen);
  return waitingRe.test(area) || waitingPackedRe.test(packed(area)) || choiceRe.test(area);
}

// The status that a quiet screen shows; waiting wins over busy.
export function readStatus(screen: string, p: string = packed(screen)): Exclude<TileStatus, "exited"> {
  if (asksNow(screen)) return "waiting";
  if (busyRe.test(screen) || busyPackedRe.test(p)) return "busy";
  return "idle";
}

// The agent's folder-trust question, on packed text. In the home folder the agent names
// the folder as the home folder where elsewhere it says "Accessing workspace:".
export function asksFolderTrust(p: string): boolean {
  return p.includes("trustthisfolder") && (p.includes("Accessingworkspace") || p.includes("Thisisyourhomefolder"));
}
