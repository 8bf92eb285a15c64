// Commands from a paired phone, once opened: they type into tiles, press keys, open, close,
// rename and focus tiles, or ask for a fresh state. Nothing here raises: a bad command is
// logged or ignored and never stops the ones after it.

import { KEY_BYTES } from "../remote/commands";
import type { Tile } from "../tile";
import { folderName } from "./folders";
import type { OpenOptions } from "./tiles";

export const ENTER_DELAY_MS = 60;

/** What the phone's commands act on. */
export interface CommandWall {
  readonly tiles: readonly Tile[];
  readonly zoomed: Tile | null;
  open(options: OpenOptions): Promise<Tile>;
  close(tile: Tile, ask?: boolean): Promise<void>;
  showWall(name: string): void;
  toggleZoom(tile: Tile | null): void;
  focus(tile: Tile): void;
  log(line: string): void;
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class PhoneCommands {
  constructor(
    private readonly wall: CommandWall,
    /** Where a command that asks for a fresh state is told. */
    private readonly remote: { markChanged(): void },
  ) {}

  async run(kind: unknown, payload: Record<string, unknown>, tileId: string | null): Promise<void> {
    const w = this.wall;
    const tile = tileId === null ? undefined : w.tiles.find((t) => t.id === tileId);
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
          await w.open({ cwd, name: folderName(cwd), isShell: !!payload.shell });
          return;
        }
        case "close":
          if (tile) await w.close(tile, false);
          return;
        case "rename":
          if (tile && typeof payload.name === "string") tile.rename(payload.name);
          return;
        case "focus": {
          if (!tile) return;
          w.showWall(tile.wall);
          // Showing the tab ends any zoom; a tile still zoomed stays so and only gets the focus.
          if (w.zoomed !== tile) w.toggleZoom(tile);
          else w.focus(tile);
          return;
        }
        case "refresh":
          this.remote.markChanged();
          return;
        default:
          return;
      }
    } catch (e) {
      w.log(`remote ${String(kind)}: ${text(e)}`);
    }
  }
}
