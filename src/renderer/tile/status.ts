// The status read from the screen. Output is taken in once per frame; once the session has
// been quiet for a moment, the terminal's current screen says what the session is doing.

import type { StatusReading, StatusSource, StatusTile, TileStatus } from "./host";
import { asksFolderTrust, busyRe, packed, readStatus } from "./screen";
import { samePath } from "./text";

export const FRAME_CAP = 20000;
const LAST_OUTPUT_CAP = 4000;
const SETTLE_MS = 350;
// Output of one frame is read together: a flood of small chunks costs one reading a frame.
export const FRAME_MS = 16;

export function statusReading(): StatusReading {
  // Output since the last quiet period; trimmed lazily to its last FRAME_CAP characters.
  let frame = "";
  return {
    statusFrom: "screen",
    questionTool: null,
    trustAnswered: false,
    unread: "",
    lastOutput: "",
    outputTimer: null,
    settleTimer: null,
    get frame() {
      if (frame.length > FRAME_CAP) frame = frame.slice(-FRAME_CAP);
      return frame;
    },
    set frame(text: string) {
      frame = text;
    },
    appendFrame(chunk: string) {
      frame += chunk;
      if (frame.length > 2 * FRAME_CAP) frame = frame.slice(-FRAME_CAP);
    },
  };
}

export function noteOutput(t: StatusTile, chunk: string): void {
  // A shell tile is booted from the start and is not read.
  if (t.isShell || t.life.disposed) return;
  t.reading.unread += chunk;
  if (t.reading.unread.length > 2 * FRAME_CAP) t.reading.unread = t.reading.unread.slice(-FRAME_CAP);
  t.reading.outputTimer ??= t.life.timeout(() => takeOutput(t), FRAME_MS);
}

// Reads what came since the last frame: the boot marks and the cheap busy test.
export function takeOutput(t: StatusTile): void {
  t.reading.outputTimer?.cancel();
  t.reading.outputTimer = null;
  const out = t.reading.unread;
  t.reading.unread = "";
  if (out === "" || t.life.disposed) return;
  t.reading.lastOutput = (t.reading.lastOutput + out).slice(-LAST_OUTPUT_CAP);
  if (!t.booted) t.noteBoot(out);
  t.absorb(out);
}

export function absorb(t: StatusTile, chunk: string): void {
  if (t.isShell) return;
  t.reading.appendFrame(chunk);
  // A status that a hook set (a finished turn, a question) is left to the screen's reading.
  if (t.status !== "waiting" && t.reading.statusFrom !== "hook" && busyRe.test(chunk)) screenSays(t, "busy");
  t.reading.settleTimer?.cancel();
  t.reading.settleTimer = t.life.timeout(() => settle(t), SETTLE_MS);
}

export function settle(t: StatusTile): void {
  t.reading.settleTimer = null;
  t.reading.frame = "";
  // The view parses what it was given on its own schedule: read once it has caught up.
  t.term.write("", () => readScreen(t));
}

function readScreen(t: StatusTile): void {
  if (t.life.disposed) return;
  const screen = currentScreen(t);
  const p = packed(screen);
  if (!t.reading.trustAnswered && t.host.autoTrustHome && samePath(t.cwd, t.host.homeDir) && asksFolderTrust(p)) {
    t.reading.trustAnswered = true;
    t.send("\x1b[B");
    t.life.timeout(() => t.send("\r"), 250);
  }
  if (t.status === "exited") return;
  const s = readStatus(screen, p);
  noteQuestion(t, s === "waiting");
  screenSays(t, s);
  t.titleDirty = true;
}

// The tool a question asked about is no longer the news once the question is off the
// screen (answered or cancelled); a tool that a hook named since stays.
function noteQuestion(t: StatusTile, asking: boolean): void {
  if (asking) {
    if (!t.reading.questionTool) t.reading.questionTool = t.tool;
    return;
  }
  if (t.reading.questionTool === null) return;
  const asked = t.reading.questionTool;
  t.reading.questionTool = null;
  if (asked !== "" && t.tool === asked) {
    t.tool = "";
    t.renderHeader();
  }
}

// The screen only reports what differs from the status the tile already shows.
function screenSays(t: StatusTile, s: TileStatus): void {
  if (s !== t.status) setStatus(t, s, "screen");
}

export function setStatus(t: StatusTile, s: TileStatus, from: StatusSource = "hook"): void {
  // "exited" is final and only the session's end sets it; an ended tile is left alone.
  if (s === "exited" || t.status === "exited" || t.life.disposed) return;
  t.reading.statusFrom = from;
  if (s === "busy" && t.status !== "busy") t.finished = false;
  if (t.status === s) {
    t.host.onChange(t);
    return;
  }
  t.status = s;
  t.renderHeader();
  t.host.onChange(t);
}

export function markSeen(t: StatusTile): void {
  if (!t.finished || t.life.disposed) return;
  t.finished = false;
  t.renderHeader();
  t.host.onChange(t);
}

// The rows the program has drawn now (the bottom of the active buffer, wherever the user
// has scrolled the view), each without trailing blanks, joined by line feeds.
export function currentScreen(t: StatusTile): string {
  const buf = t.term.buffer.active;
  const lines: string[] = [];
  for (let i = buf.baseY; i < buf.baseY + t.term.rows; i++) lines.push(buf.getLine(i)?.translateToString(true) ?? "");
  return lines.join("\n");
}

export function screenText(t: StatusTile): string {
  if (t.life.disposed) return "";
  const buf = t.term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buf.length; i++) lines.push(buf.getLine(i)?.translateToString(true).trimEnd() ?? "");
  return lines.join("\n");
}
