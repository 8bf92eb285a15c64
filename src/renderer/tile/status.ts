// The status read from the screen: output is collected and read once per quiet period.

import type { Tile } from "./tile";
import type { TileStatus } from "./host";
import { asksFolderTrust, busyRe, packed, readStatus, stripAnsi } from "./screen";
import { samePath } from "./text";

export const FRAME_CAP = 20000;
const SETTLE_MS = 350;
const TAIL = 3000;
const DRAWS_TEXT = /[^\s\x00-\x1f\x7f]/;

export function absorb(t: Tile, chunk: string): void {
  if (t.isShell) return;
  t.appendFrame(chunk);
  if (t.status !== "waiting" && t.status !== "exited" && busyRe.test(chunk)) setStatus(t, "busy");
  t.settleTimer?.cancel();
  t.settleTimer = t.life.timeout(() => settle(t), SETTLE_MS);
}

export function settle(t: Tile): void {
  t.settleTimer = null;
  const tail = stripAnsi(t.frame).slice(-TAIL);
  t.frame = "";
  const p = packed(tail);
  if (!t.trustAnswered && t.host.autoTrustHome && samePath(t.cwd, t.host.homeDir) && asksFolderTrust(p)) {
    t.trustAnswered = true;
    t.send("\x1b[B");
    t.life.timeout(() => {
      // What came since is the question redrawn with the mark moved; once it is answered
      // that is no longer the screen, and reading it would leave the tile "waiting".
      t.frame = "";
      t.send("\r");
    }, 250);
  }
  if (t.status === "exited") return;
  // Output that draws no text (what the agent sends when the view gains or loses the focus,
  // a cursor move) says nothing about what the session is doing.
  if (!DRAWS_TEXT.test(tail)) return;
  setStatus(t, readStatus(tail, p));
  t.titleDirty = true;
}

export function setStatus(t: Tile, s: TileStatus): void {
  // "exited" is final and only the session's end sets it; an ended tile is left alone.
  if (s === "exited" || t.status === "exited" || t.life.disposed) return;
  if (s === "busy" && t.status !== "busy") t.finished = false;
  if (t.status === s) {
    t.host.onChange(t);
    return;
  }
  t.status = s;
  t.renderHeader();
  t.host.onChange(t);
}

export function markSeen(t: Tile): void {
  if (!t.finished || t.life.disposed) return;
  t.finished = false;
  t.renderHeader();
  t.host.onChange(t);
}

export function screenText(t: Tile): string {
  if (t.life.disposed) return "";
  const buf = t.term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buf.length; i++) lines.push(buf.getLine(i)?.translateToString(true).trimEnd() ?? "");
  return lines.join("\n");
}
