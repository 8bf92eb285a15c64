// A new tile's name, title and first status from its options. No DOM.

import type { TileOptions, TileStatus } from "./host";

/** What a shell tile's name ends in. */
export const SHELL_SUFFIX = " (shell)";

export interface Naming {
  name: string;
  title: string;
  /** The user named the tile: no AI title replaces the name. */
  pinnedTitle: boolean;
  userNamed: boolean;
  /** A title carried over that the naming run may still improve. */
  titleDirty: boolean;
  status: TileStatus;
}

export function namingOf(o: TileOptions): Naming {
  const name = o.isShell && o.name !== "shell" ? o.name + SHELL_SUFFIX : o.name;
  const pinned = !!(o.title && o.userNamed);
  return {
    name,
    title: o.title ? o.title : name,
    pinnedTitle: pinned,
    userNamed: pinned,
    titleDirty: !!o.title && !pinned,
    status: o.isShell ? "idle" : "busy",
  };
}
