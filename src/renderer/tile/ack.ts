// Tells the host how much of each session's output the terminal views have shown, so it
// reads on. The view calls back once per piece it has parsed; the counts of one task are
// sent together, one call per session.

import { ipc } from "../ipc";

const pending = new Map<string, number>();
let queued = false;

function flush(): void {
  queued = false;
  for (const [id, units] of pending) ipc.ptyAck(id, units).catch(() => {});
  pending.clear();
}

/** Acknowledges `units` (the chunk's UTF-16 length, as the host counted it) of session `id`. */
export function acknowledge(id: string, units: number): void {
  pending.set(id, (pending.get(id) ?? 0) + units);
  if (queued) return;
  queued = true;
  queueMicrotask(flush);
}
