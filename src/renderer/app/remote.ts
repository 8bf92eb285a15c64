// Keeping a paired phone's picture of the wall current: the push tick relays the sealed state
// through the host to the remote API every 2 s when due and brings back queued commands; the
// socket tick broadcasts it on the realtime link every 500 ms while a phone listens. The link
// follows the pairing state.

import { ipc, isMac, isWindows, type TranscriptEntry } from "../ipc";
import { seal, SEALED_VERSION } from "../e2e";
import { RealtimeLink } from "../remote/realtime";
import { buildWallState, wallHash, type WallState } from "../remote/wallstate";
import { App, extendApp, onConstruct } from "./app";

export const PUSH_EVERY_MS = 2000;
export const KEEPALIVE_MS = 60_000;

declare module "./app" {
  interface App {
    link: RealtimeLink;
    /** A push tick is running. */
    remoteBusy: boolean;
    /** Change time of each cached transcript, by tile id (the messages are in `transcripts`). */
    transcriptTimes: Map<string, number>;
    linkWired: boolean;
    wallState(): WallState;
    wallHash(s: WallState): string;
    refreshTranscripts(): Promise<void>;
    tickRemote(): Promise<void>;
    fastTick(): Promise<void>;
    ensureLink(): void;
  }
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

onConstruct((app) => {
  app.link = new RealtimeLink((l) => app.log(l));
  app.remoteBusy = false;
  app.transcriptTimes = new Map();
  app.linkWired = false;
});

extendApp({
  wallState(this: App): WallState {
    return buildWallState({
      tiles: this.tiles,
      currentWall: this.state.currentWall,
      walls: this.state.walls,
      recents: this.state.recents,
      version: this.version,
      isWindows,
      isMac,
      messagesOf: (id) => this.transcripts.get(id),
    });
  },

  wallHash(this: App, s: WallState): string {
    return wallHash(s);
  },

  async refreshTranscripts(this: App): Promise<void> {
    const live = new Set<string>();
    for (const t of [...this.tiles]) {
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
        this.log(`transcript ${t.id.slice(0, 8)}: ${text(e)}`);
      }
    }
    for (const id of [...this.transcripts.keys()]) {
      if (!live.has(id)) {
        this.transcripts.delete(id);
        this.transcriptTimes.delete(id);
      }
    }
  },

  async tickRemote(this: App): Promise<void> {
    if (this.remoteBusy) return;
    this.remoteBusy = true;
    try {
      const token = this.state.remoteToken;
      this.ensureLink();
      if (!token) return;
      await this.refreshTranscripts();

      const now = Date.now();
      const state = this.wallState();
      const hash = wallHash(state);
      const changed = hash !== this.remoteLastHash || this.remoteDirty;
      const since = now - this.remoteLastPush;
      const interval = this.link.joined ? KEEPALIVE_MS : PUSH_EVERY_MS;
      const due = this.remoteDone.length > 0 || (changed ? since >= interval : since >= KEEPALIVE_MS);
      if (!due) return;

      const done = [...this.remoteDone];
      let answer;
      try {
        const sealed = changed ? { v: SEALED_VERSION, enc: await seal(JSON.stringify(state), this.state.remoteKey) } : null;
        answer = await ipc.remotePush(token, sealed, done);
      } catch (e) {
        const t = text(e);
        this.log(`remote: ${t}`);
        if (t.startsWith("401")) {
          this.state.remoteToken = "";
          this.save();
          this.ensureLink();
        }
        return;
      }
      // Ids handled while the push was on its way wait for the next one.
      this.remoteDone = this.remoteDone.slice(done.length);
      this.remoteLastHash = hash;
      this.remoteDirty = false;
      this.remoteLastPush = now;
      const commands = Array.isArray(answer?.commands) ? answer.commands : [];
      for (const c of commands) await this.runRemote(c).catch((e) => this.log(`remote: ${text(e)}`));
    } catch (e) {
      this.log(`remote: ${text(e)}`);
    } finally {
      this.remoteBusy = false;
    }
  },

  async fastTick(this: App): Promise<void> {
    const key = this.state.remoteKey;
    if (!this.link.joined || this.link.phones <= 0 || !key) return;
    try {
      const state = this.wallState();
      const hash = wallHash(state);
      if (!this.fastDirty && hash === this.fastHash) return;
      this.fastHash = hash;
      this.fastDirty = false;
      const seq = ++this.seq;
      const enc = await seal(JSON.stringify(state), key);
      await this.link.broadcast("state", { v: SEALED_VERSION, enc, seq });
    } catch (e) {
      // the state counts as sent; the next change sends again
      this.log(`remote: ${text(e)}`);
    }
  },

  ensureLink(this: App): void {
    try {
      const { remoteToken, remoteDeviceId, remoteKey } = this.state;
      if (remoteToken && remoteDeviceId && remoteKey) {
        if (!this.linkWired) {
          this.linkWired = true;
          this.link.onCommand = (c) => void this.commandFromSocket(c).catch((e) => this.log(`remote: ${text(e)}`));
          this.link.onJoined = () => {
            this.fastDirty = true;
            this.wakeTimers();
          };
          this.link.onPhones = (n) => {
            if (n > 0) this.fastDirty = true;
            this.wakeTimers();
          };
        }
        this.link.connect(remoteDeviceId);
      } else {
        this.link.disconnect();
      }
    } catch (e) {
      this.log(`realtime: ${text(e)}`);
    }
    this.wakeTimers();
  },
});
