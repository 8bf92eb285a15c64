// Keeping a paired phone's picture of the wall current: the push tick relays the sealed state
// through the host to the remote API every 2 s when due and brings back queued commands; the
// socket tick broadcasts it on the realtime link every 500 ms while a phone listens. The link
// follows the pairing state. Commands from the phone, relayed with a push answer or at once on
// the realtime command channel, go to the wall's command runner (app/remote_commands.ts).

import { ipc, isMac, isWindows, type RemoteCommand, type TranscriptEntry } from "../ipc";
import { open2, seal, SEALED_VERSION, type SealedCommand } from "../e2e";
import { RealtimeLink } from "../remote/realtime";
import { parsePhoneCommand, type PhoneCommand } from "../remote/commands";
import { buildWallState, wallHash, type WallState } from "../remote/wallstate";
import type { Tile } from "../tile";
import type { Listenable, TileChange } from "./events";
import type { StateRecord } from "./state";

export const PUSH_EVERY_MS = 2000;
export const KEEPALIVE_MS = 60_000;
export const SEEN_COMMAND_LIMIT = 200;

/** What the remote link needs of the wall. */
export interface RemoteWall {
  /** The record as it is now (the boot replaces it after the areas are made). */
  readonly state: StateRecord;
  readonly tiles: readonly Tile[];
  readonly version: string;
  readonly tilesChanged: Listenable<TileChange>;
  log(line: string): void;
  save(): void;
  /** The periodic work follows the link's state. */
  wakeTimers(): void;
}

/** Runs one opened phone command on the wall; never raises. */
export type RunCommand = (kind: unknown, payload: Record<string, unknown>, tileId: string | null) => Promise<void>;

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class RemoteLink {
  /** A push tick is running. */
  private busy = false;
  private wired = false;
  /** The state changed since the last push. */
  pushDirty = true;
  /** Relayed command ids handled, reported done with the next push. */
  done: number[] = [];
  lastPush = 0;
  private lastHash = "";
  /** The state is to be broadcast at the next socket tick even when it looks the same. */
  fastDirty = false;
  private fastHash = "";
  /** The number of the last state broadcast. */
  seq = 0;
  /** Socket command ids already run, the newest last. */
  readonly seenCmdIds: string[] = [];
  /** The cached conversation of each agent tile, by tile id, with its file's change time. */
  readonly transcripts = new Map<string, TranscriptEntry[]>();
  private readonly transcriptTimes = new Map<string, number>();

  constructor(
    private readonly wall: RemoteWall,
    private readonly run: RunCommand,
    readonly link: RealtimeLink = new RealtimeLink((l) => wall.log(l)),
  ) {
    wall.tilesChanged.on((change) => {
      this.pushDirty = true;
      if (change === "changed") this.fastDirty = true;
    });
  }

  /** A command ran or the phone asked: the state goes out with both ticks. */
  markChanged(): void {
    this.pushDirty = true;
    this.fastDirty = true;
  }

  wallState(): WallState {
    const w = this.wall;
    return buildWallState({
      tiles: w.tiles,
      currentWall: w.state.currentWall,
      walls: w.state.walls,
      recents: w.state.recents,
      version: w.version,
      isWindows,
      isMac,
      messagesOf: (id) => this.transcripts.get(id),
    });
  }

  /** The state's hash, as both ticks compare it with the last one sent. */
  hash(s: WallState): string {
    return wallHash(s);
  }

  async refreshTranscripts(): Promise<void> {
    const live = new Set<string>();
    for (const t of [...this.wall.tiles]) {
      if (t.isShell || !t.claudeSessionId) continue;
      live.add(t.id);
      try {
        const mtime = await ipc.transcriptMtime(t.cwd, t.claudeSessionId);
        if (mtime === null || mtime === undefined) {
          this.transcripts.delete(t.id);
          this.transcriptTimes.delete(t.id);
          continue;
        }
        if (this.transcripts.has(t.id) && this.transcriptTimes.get(t.id) === mtime) continue;
        const messages: TranscriptEntry[] = await ipc.readTranscript(t.cwd, t.claudeSessionId);
        this.transcripts.set(t.id, Array.isArray(messages) ? messages : []);
        this.transcriptTimes.set(t.id, mtime);
      } catch (e) {
        this.wall.log(`transcript ${t.id.slice(0, 8)}: ${text(e)}`);
      }
    }
    for (const id of [...this.transcripts.keys()]) {
      if (!live.has(id)) {
        this.transcripts.delete(id);
        this.transcriptTimes.delete(id);
      }
    }
  }

  /** The push tick. */
  async tick(): Promise<void> {
    if (this.busy) return;
    this.busy = true;
    const { wall } = this;
    try {
      const token = wall.state.remoteToken;
      this.ensureLink();
      if (!token) return;
      await this.refreshTranscripts();

      const now = Date.now();
      const state = this.wallState();
      const hash = this.hash(state);
      const changed = hash !== this.lastHash || this.pushDirty;
      const since = now - this.lastPush;
      const interval = this.link.joined ? KEEPALIVE_MS : PUSH_EVERY_MS;
      const due = this.done.length > 0 || (changed ? since >= interval : since >= KEEPALIVE_MS);
      if (!due) return;

      const done = [...this.done];
      let answer;
      try {
        const sealed = changed ? { v: SEALED_VERSION, enc: await seal(JSON.stringify(state), wall.state.remoteKey) } : null;
        answer = await ipc.remotePush(token, sealed, done);
      } catch (e) {
        const t = text(e);
        wall.log(`remote: ${t}`);
        if (t.startsWith("401")) {
          wall.state.remoteToken = "";
          wall.save();
          this.ensureLink();
        }
        return;
      }
      // Ids handled while the push was on its way wait for the next one.
      this.done = this.done.slice(done.length);
      this.lastHash = hash;
      this.pushDirty = false;
      this.lastPush = now;
      const commands = Array.isArray(answer?.commands) ? answer.commands : [];
      for (const c of commands) await this.runRemote(c).catch((e) => wall.log(`remote: ${text(e)}`));
    } catch (e) {
      wall.log(`remote: ${text(e)}`);
    } finally {
      this.busy = false;
    }
  }

  /** The socket tick. */
  async fastTick(): Promise<void> {
    const key = this.wall.state.remoteKey;
    if (!this.link.joined || this.link.phones <= 0 || !key) return;
    try {
      const state = this.wallState();
      const hash = this.hash(state);
      if (!this.fastDirty && hash === this.fastHash) return;
      this.fastHash = hash;
      this.fastDirty = false;
      const seq = ++this.seq;
      const enc = await seal(JSON.stringify(state), key);
      await this.link.broadcast("state", { v: SEALED_VERSION, enc, seq });
    } catch (e) {
      // the state counts as sent; the next change sends again
      this.wall.log(`remote: ${text(e)}`);
    }
  }

  /** Brings the link up while the wall is paired, and down when it is not. */
  ensureLink(): void {
    try {
      const { remoteToken, remoteDeviceId, remoteKey } = this.wall.state;
      if (remoteToken && remoteDeviceId && remoteKey) {
        if (!this.wired) {
          this.wired = true;
          this.link.onCommand = (c) => void this.commandFromSocket(c).catch((e) => this.wall.log(`remote: ${text(e)}`));
          this.link.onJoined = () => {
            this.fastDirty = true;
            this.wall.wakeTimers();
          };
          this.link.onPhones = (n) => {
            if (n > 0) this.fastDirty = true;
            this.wall.wakeTimers();
          };
        }
        this.link.connect(remoteDeviceId);
      } else {
        this.link.disconnect();
      }
    } catch (e) {
      this.wall.log(`realtime: ${text(e)}`);
    }
    this.wall.wakeTimers();
  }

  private async readOpened(blob: string): Promise<{ opened: false } | { opened: true; command: PhoneCommand | Error }> {
    const plain = await open2(blob, this.wall.state.remoteKey);
    if (plain === null) return { opened: false };
    try {
      return { opened: true, command: parsePhoneCommand(plain) };
    } catch (e) {
      return { opened: true, command: e instanceof Error ? e : new Error(String(e)) };
    }
  }

  /** A command relayed with a push answer; nothing here raises. */
  async runRemote(c: RemoteCommand): Promise<void> {
    const id = c?.id;
    try {
      const payload = c?.payload as { enc?: unknown } | null | undefined;
      const enc = payload !== null && typeof payload === "object" && typeof payload.enc === "string" ? payload.enc : "";
      const r = c?.kind === "enc" ? await this.readOpened(enc) : ({ opened: false } as const);
      if (!r.opened) {
        this.wall.log(`remote: command #${id} did not decrypt`);
        return;
      }
      if (r.command instanceof Error) {
        this.wall.log(`remote: ${r.command.message}`);
        return;
      }
      await this.run(r.command.kind, r.command.payload, r.command.tileId);
      this.markChanged();
    } catch (e) {
      this.wall.log(`remote: ${text(e)}`);
    } finally {
      // handled, whatever became of it: reported done with the next push
      if (typeof id === "number") this.done.push(id);
    }
  }

  /** A command from the realtime command channel, run once per id and acknowledged there. */
  async commandFromSocket(c: SealedCommand): Promise<void> {
    try {
      if (this.seenCmdIds.includes(c.id)) return;
      // Remembered before the first wait, so a copy that arrives meanwhile is ignored.
      this.seenCmdIds.push(c.id);
      if (this.seenCmdIds.length > SEEN_COMMAND_LIMIT) this.seenCmdIds.splice(0, this.seenCmdIds.length - SEEN_COMMAND_LIMIT);
      const r = await this.readOpened(c.enc);
      if (!r.opened) {
        this.wall.log("remote: socket command did not decrypt");
        return;
      }
      if (r.command instanceof Error) this.wall.log(`remote: socket command ${r.command.message}`);
      else await this.run(r.command.kind, r.command.payload, r.command.tileId);
      await this.link.broadcast("ack", { ids: [c.id] });
      this.markChanged();
      this.lastPush = 0;
    } catch (e) {
      this.wall.log(`remote: socket command ${text(e)}`);
    }
  }
}
