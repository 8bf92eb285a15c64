// The plain record inside every sealed phone command, and the keys a phone may press.

/** Bytes sent for each key name of a "key" command (names exactly as listed, lower case). */
export const KEY_BYTES: Readonly<Record<string, string>> = Object.freeze({
  enter: "\r",
  esc: "\x1b",
  "ctrl-c": "\x03",
  up: "\x1b[A",
  down: "\x1b[B",
  tab: "\t",
  y: "y",
  n: "n",
});

export interface PhoneCommand {
  kind: unknown;
  payload: Record<string, unknown>;
  tileId: string | null;
}

/** Reads an opened command; raises when the text is not JSON or is the JSON null. */
export function parsePhoneCommand(text: string): PhoneCommand {
  const o: unknown = JSON.parse(text);
  if (o === null) throw new Error("command is null");
  const r = (typeof o === "object" ? o : {}) as { kind?: unknown; payload?: unknown; tile_id?: unknown };
  const payload = r.payload !== null && typeof r.payload === "object" && !Array.isArray(r.payload) ? (r.payload as Record<string, unknown>) : {};
  const tileId = typeof r.tile_id === "string" ? r.tile_id : null;
  return { kind: r.kind, payload, tileId };
}
