// Folders as the wall checks them: whether one is there (through the user's shell), and a
// shell tile's name without its mark.

import { ipc, isWindows } from "../ipc";
import { SHELL_SUFFIX } from "../tile";

const FOLDER_CHECK_MS = 5000;
export { SHELL_SUFFIX };

/** The folder's last path segment (split at both separators), or the whole text. */
export function folderName(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts.length > 0 ? (parts[parts.length - 1] as string) : path;
}

export const withoutShellSuffix = (name: string): string =>
  name.endsWith(SHELL_SUFFIX) ? name.slice(0, -SHELL_SUFFIX.length) : name;

/** A POSIX shell word that stands for exactly `text` (single-quoted). */
export function posixQuote(text: string): string {
  return "'" + text.replace(/'/g, "'\\''") + "'";
}

// PowerShell ends a single-quoted literal at any of the four single quote marks, so
// each is doubled, not only the ASCII one.
export function powershellQuote(text: string): string {
  return "'" + text.replace(/['\u2018\u2019\u201a\u201b]/g, (q) => q + q) + "'";
}

/** The shell line that prints "ok" when the folder exists. */
export function folderCheckLine(cwd: string, windows = isWindows): string {
  return windows
    ? `if (Test-Path -LiteralPath ${powershellQuote(cwd)}) { 'ok' }`
    : `[ -d ${posixQuote(cwd)} ] && echo ok`;
}

/** Whether the folder is there; a check that fails or times out counts as missing. */
export async function folderExists(cwd: string): Promise<boolean> {
  const r = await ipc.runShell(folderCheckLine(cwd), "", FOLDER_CHECK_MS).catch(() => null);
  return typeof r?.out === "string" && r.out.includes("ok");
}

