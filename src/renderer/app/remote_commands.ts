// Commands from a paired phone: sealed records that type into tiles, press keys, open, close,
// rename and focus tiles, or ask for a fresh state. They come relayed with a push answer or at
// once on the realtime command channel; both lead to `runInner`. Nothing here raises: a bad
// command is logged or ignored and never stops the ones after it.

import { open2, type SealedCommand } from "../e2e";
import type { RemoteCommand } from "../ipc";
import { KEY_BYTES, parsePhoneCommand, type PhoneCommand } from "../remote/commands";
import { App, extendApp } from "./app";
import { folderName } from "./boot";

export const SEEN_COMMAND_LIMIT = 200;
export const ENTER_DELAY_MS = 60;

declare module "./app" {
  interface App {
    runRemote(c: RemoteCommand): Promise<void>;
    commandFromSocket(c: SealedCommand): Promise<void>;
    runInner(kind: unknown, payload: Record<string, unknown>, tileId: string | null): Promise<void>;
  }
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function readOpened(app: App, blob: string): Promise<{ opened: false } | { opened: true; command: PhoneCommand | Error }> {
  const plain = await open2(blob, app.state.remoteKey);
  if (plain === null) return { opened: false };
  try {
    return { opened: true, command: parsePhoneCommand(plain) };
  } catch (e) {
    return { opened: true, command: e instanceof Error ? e : new Error(String(e)) };
  }
}

extendApp({
  async runRemote(this: App, c: RemoteCommand): Promise<void> {
    const id = c?.id;
    try {
      const payload = c?.payload as { enc?: unknown } | null | undefined;
      const enc = payload !== null && typeof payload === "object" && typeof payload.enc === "string" ? payload.enc : "";
      const r = c?.kind === "enc" ? await readOpened(this, enc) : ({ opened: false } as const);
      if (!r.opened) {
        this.log(`remote: command #${id} did not decrypt`);
        return;
      }
      if (r.command instanceof Error) {
        this.log(`remote: ${r.command.message}`);
        return;
      }
      await this.runInner(r.command.kind, r.command.payload, r.command.tileId);
      this.remoteDirty = true;
      this.fastDirty = true;
    } catch (e) {
      this.log(`remote: ${text(e)}`);
    } finally {
      // handled, whatever became of it: reported done with the next push
      if (typeof id === "number") this.remoteDone.push(id);
    }
  },

  async commandFromSocket(this: App, c: SealedCommand): Promise<void> {
    try {
      if (this.seenCmdIds.includes(c.id)) return;
      // Remembered before the first wait, so a copy that arrives meanwhile is ignored.
      this.seenCmdIds.push(c.id);
      if (this.seenCmdIds.length > SEEN_COMMAND_LIMIT) this.seenCmdIds.splice(0, this.seenCmdIds.length - SEEN_COMMAND_LIMIT);
      const r = await readOpened(this, c.enc);
      if (!r.opened) {
        this.log("remote: socket command did not decrypt");
        return;
      }
      if (r.command instanceof Error) this.log(`remote: socket command ${r.command.message}`);
      else await this.runInner(r.command.kind, r.command.payload, r.command.tileId);
      await this.link.broadcast("ack", { ids: [c.id] });
      this.fastDirty = true;
      this.remoteDirty = true;
      this.remoteLastPush = 0;
    } catch (e) {
      this.log(`remote: socket command ${text(e)}`);
    }
  },

  async runInner(this: App, kind: unknown, payload: Record<string, unknown>, tileId: string | null): Promise<void> {
    const tile = tileId === null ? undefined : this.tiles.find((t) => t.id === tileId);
    try {
      switch (kind) {
        case "input": {
          if (!tile) return;
          tile.paste(payload.text == null ? "" : String(payload.text));
          // A tile closed before the Enter is due takes no write.
          if (payload.enter) tile.life.timeout(() => tile.send("\r"), ENTER_DELAY_MS);
          return;
        }
        case "key": {
          if (!tile) return;
          const name = payload.name == null ? "" : String(payload.name);
          if (Object.hasOwn(KEY_BYTES, name)) tile.send(KEY_BYTES[name]!);
          return;
        }
        case "open": {
          const cwd = payload.cwd;
          if (typeof cwd !== "string" || cwd === "") return;
          await this.open({ cwd, name: folderName(cwd), isShell: !!payload.shell });
          return;
        }
        case "close":
          if (tile) await this.close(tile, false);
          return;
        case "rename":
          if (tile && typeof payload.name === "string") tile.rename(payload.name);
          return;
        case "focus": {
          if (!tile) return;
          this.showWall(tile.wall);
          // Showing the tab ends any zoom; a tile still zoomed stays so and only gets the focus.
          if (this.zoomed !== tile) this.toggleZoom(tile);
          else this.focus(tile);
          return;
        }
        case "refresh":
          this.remoteDirty = true;
          this.fastDirty = true;
          return;
        default:
          return;
      }
    } catch (e) {
      this.log(`remote ${String(kind)}: ${text(e)}`);
    }
  },
});
