// The fast path to a paired phone: one socket to the realtime service with two channels per
// device. Phones show up as presences on the wall channel, where the wall broadcasts its
// sealed state and acknowledgements; their sealed commands arrive on the command channel.
// The channel client reconnects and rejoins by itself; the link only keeps the books.

import type { RealtimeClient, RealtimeChannel, WebSocketLikeConstructor } from "@supabase/realtime-js";
import type { SealedCommand } from "../e2e";
import { loadRealtime, realtimeParts } from "../lazy";
import { ANON_KEY, ENDPOINT } from "./config";

export const HEARTBEAT_MS = 30_000;
const ERROR_TEXT_LIMIT = 120;

export interface LinkSettings {
  endpoint: string;
  key: string;
  /** The socket class; the page's own WebSocket when not given. */
  transport?: WebSocketLikeConstructor;
  /** Heartbeat interval; 30 s when not given. */
  heartbeatMs?: number;
}

type Which = "wall" | "cmd";

function errorText(err: unknown): string {
  const m = err !== null && typeof err === "object" && "message" in err ? (err as { message: unknown }).message : err;
  return String(m).slice(0, ERROR_TEXT_LIMIT);
}

/** The number of phones among the presences: keys with no metas, or one of phone kind. */
export function phoneCount(state: Record<string, unknown[]>): number {
  let n = 0;
  for (const metas of Object.values(state)) {
    if (!Array.isArray(metas)) continue;
    const phone = (m: unknown) => {
      const kind = m !== null && typeof m === "object" ? (m as { kind?: unknown }).kind : undefined;
      return kind === undefined || kind === "phone";
    };
    if (metas.length === 0 || metas.some(phone)) n++;
  }
  return n;
}

export class RealtimeLink {
  deviceId = "";
  onCommand: ((c: SealedCommand) => void) | null = null;
  onJoined: (() => void) | null = null;
  onPhones: ((n: number) => void) | null = null;
  phones = 0;
  client: RealtimeClient | null = null;
  wall: RealtimeChannel | null = null;
  cmd: RealtimeChannel | null = null;
  wallUp = false;
  cmdUp = false;
  wasJoined = false;
  // The device whose connection waits for the client library, or "".
  private pendingId = "";
  readonly log: (line: string) => void;
  private readonly settings: LinkSettings;

  constructor(log: (line: string) => void, settings: LinkSettings = { endpoint: ENDPOINT, key: ANON_KEY }) {
    this.log = (line) => {
      try {
        log(line);
      } catch {
        // a log line is never worth a failure
      }
    };
    this.settings = settings;
  }

  get joined(): boolean {
    return this.wallUp && this.cmdUp;
  }

  connect(deviceId: string): void {
    if ((this.client || this.pendingId !== "") && deviceId === this.deviceId) return;
    this.disconnect();
    this.deviceId = deviceId;
    const parts = realtimeParts();
    if (parts) {
      this.open(parts.RealtimeClient, deviceId);
      return;
    }
    // The client library comes with the first connection; a disconnect or another device
    // meanwhile wins.
    this.pendingId = deviceId;
    loadRealtime().then(
      ({ RealtimeClient }) => {
        if (this.pendingId !== deviceId) return;
        this.pendingId = "";
        this.open(RealtimeClient, deviceId);
      },
      (e) => {
        if (this.pendingId !== deviceId) return;
        this.pendingId = "";
        this.deviceId = "";
        this.log(`realtime: client failed to load (${errorText(e)})`);
      },
    );
  }

  private open(Client: typeof RealtimeClient, deviceId: string): void {
    const { endpoint, key, transport } = this.settings;
    const client = new Client(endpoint, {
      params: { apikey: key },
      heartbeatIntervalMs: this.settings.heartbeatMs ?? HEARTBEAT_MS,
      heartbeatCallback: (status) => {
        if (status === "disconnected" || status === "timeout" || status === "error") this.log(`realtime: heartbeat ${status}`);
      },
      ...(transport ? { transport } : {}),
    });
    this.client = client;
    const base = { broadcast: { self: false, ack: false }, private: false };
    const wall = client.channel(`wall:${deviceId}`, { config: { ...base, presence: { key: "", enabled: true } } });
    const cmd = client.channel(`cmd:${deviceId}`, { config: { ...base, presence: { key: "", enabled: false } } });
    this.wall = wall;
    this.cmd = cmd;
    wall.on("presence", { event: "sync" }, () => this.countPhones(wall));
    cmd.on("broadcast", { event: "cmd" }, (msg: unknown) => {
      if (this.cmd === cmd) this.command(msg);
    });
    // Reports of channels left behind by a disconnect are not about this link any more.
    wall.subscribe((status, err) => {
      if (this.wall === wall) this.track("wall", status, err);
    });
    cmd.subscribe((status, err) => {
      if (this.cmd === cmd) this.track("cmd", status, err);
    });
    this.log(`realtime: connecting for device ${deviceId.slice(0, 8)}`);
  }

  private command(msg: unknown): void {
    if (msg === null || typeof msg !== "object") return;
    const p = "payload" in msg && (msg as { payload: unknown }).payload != null ? (msg as { payload: unknown }).payload : msg;
    if (p === null || typeof p !== "object") return;
    const { id, enc } = p as { id?: unknown; enc?: unknown };
    if (typeof id !== "string" || typeof enc !== "string") return;
    try {
      this.onCommand?.({ id, enc });
    } catch (e) {
      this.log(`realtime: command failed (${errorText(e)})`);
    }
  }

  countPhones(wall: RealtimeChannel): void {
    if (wall !== this.wall) return;
    let state: Record<string, unknown[]>;
    try {
      state = wall.presenceState() as Record<string, unknown[]>;
    } catch {
      return;
    }
    this.setPhones(phoneCount(state));
  }

  setPhones(n: number): void {
    if (n === this.phones) return;
    this.phones = n;
    this.log(`realtime: ${n} phone(s) listening`);
    this.onPhones?.(n);
  }

  track(which: Which, status: string, err?: unknown): void {
    const up = status === "SUBSCRIBED";
    if (which === "wall") this.wallUp = up;
    else this.cmdUp = up;
    const closed = status === "CLOSED";
    if (!up && !closed) {
      this.log(`realtime: ${which} channel ${status.toLowerCase()}` + (err != null ? ` (${errorText(err)})` : ""));
    }
    if (this.joined && !this.wasJoined) {
      this.wasJoined = true;
      this.log("realtime: joined");
      this.onJoined?.();
    } else if (!this.joined && this.wasJoined && !closed) {
      this.wasJoined = false;
      this.log("realtime: dropped, reconnecting");
    }
  }

  async broadcast(event: string, payload: Record<string, unknown>): Promise<void> {
    const wall = this.wall;
    if (!this.joined || !wall) return;
    try {
      const r = await wall.send({ type: "broadcast", event, payload });
      if (r !== "ok") this.log(`realtime: send ${event} ${r}`);
    } catch (e) {
      this.log(`realtime: send ${event} failed (${errorText(e)})`);
    }
  }

  disconnect(): void {
    if (this.pendingId !== "") {
      this.pendingId = "";
      this.deviceId = "";
    }
    const client = this.client;
    if (!client) return;
    this.client = null;
    this.wall = null;
    this.cmd = null;
    this.wallUp = false;
    this.cmdUp = false;
    this.setPhones(0);
    if (this.wasJoined) this.log("realtime: left");
    this.wasJoined = false;
    void (async () => {
      try {
        await client.removeAllChannels();
      } catch {
        // the old connection is going away anyway
      }
      try {
        await client.disconnect();
      } catch {
        // as above
      }
    })();
    this.deviceId = "";
  }
}
