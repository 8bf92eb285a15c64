// The boot cover, fitting the view to its cell, and the nudge for a screen that stays blank.

import type { CoverState, CoverTile } from "./host";
import { bootSeen } from "./screen";
import { ipc, isWindows } from "../ipc";

export function coverState(booted: boolean): CoverState {
  return { booted, bootBuf: "", blankTimer: null, blankWatch: 0 };
}

const BOOT_CAP = 6000;
const FIT_DELAY_MS = 80;
const FIRST_CHECK_MS = 400;
const NEXT_CHECK_MS = 1500;
const MAX_CHECKS = 20;

const ignore = () => {};

export function noteBoot(t: CoverTile, chunk: string): void {
  t.cover.bootBuf = (t.cover.bootBuf + chunk).slice(-BOOT_CAP);
  if (bootSeen(t.cover.bootBuf)) markBooted(t);
}

export function markBooted(t: CoverTile): void {
  if (t.cover.booted || t.life.disposed) return;
  t.cover.booted = true;
  const veil = t.dom.veil;
  veil.style.transition = "opacity 0.18s ease-in";
  veil.style.opacity = "0";
  t.life.timeout(() => {
    veil.hidden = true;
  }, 200);
  watchBlank(t);
}

export function layout(t: CoverTile, fontSize: number): void {
  if (t.life.disposed) return;
  if (t.term.options.fontSize !== fontSize) t.term.options.fontSize = fontSize;
  t.cover.blankTimer?.cancel();
  t.cover.blankTimer = t.life.timeout(() => applyFit(t), FIT_DELAY_MS);
}

export function applyFit(t: CoverTile): void {
  t.cover.blankTimer = null;
  if (t.life.disposed) return;
  const { cols, rows } = t.term;
  try {
    const dims = t.fit.proposeDimensions();
    if (!dims || !Number.isFinite(dims.cols) || !Number.isFinite(dims.rows)) return;
    t.fit.fit();
  } catch {
    return;
  }
  if (t.term.cols === cols && t.term.rows === rows) return;
  ipc.ptyResize(t.id, t.term.cols, t.term.rows).catch(ignore);
  t.cover.blankWatch = 0;
  watchBlank(t);
}

export function watchBlank(t: CoverTile): void {
  t.cover.blankTimer?.cancel();
  t.cover.blankTimer = t.life.timeout(
    () => {
      t.cover.blankTimer = null;
      t.cover.blankWatch += 1;
      if (nudgeIfBlank(t) && t.cover.blankWatch < MAX_CHECKS) watchBlank(t);
    },
    t.cover.blankWatch === 0 ? FIRST_CHECK_MS : NEXT_CHECK_MS,
  );
}

function screenBlank(t: CoverTile): boolean {
  const buf = t.term.buffer.active;
  for (let i = 0; i < buf.length; i++) {
    if (/\S/.test(buf.getLine(i)?.translateToString(true) ?? "")) return false;
  }
  return true;
}

// Two size changes make the Windows pseudo console and the program draw the screen again.
// A Unix pseudo terminal keeps nothing from the view that it could fail to repaint, and
// there the pair only made every program redraw twice, every 1.5 s after each resize.
export function nudgeIfBlank(t: CoverTile): boolean {
  if (!isWindows || t.status === "exited" || t.life.disposed || !screenBlank(t)) return false;
  const { cols, rows } = t.term;
  ipc
    .ptyResize(t.id, cols, Math.max(4, rows - 1))
    .then(() => t.life.timeout(() => ipc.ptyResize(t.id, cols, rows).catch(ignore), 50))
    .catch(ignore);
  return true;
}
