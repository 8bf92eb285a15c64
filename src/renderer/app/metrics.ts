// The wall's part in a tile's numbers and feed: once the tile's session is up, its
// refresh timer starts and what it carried over is refreshed at once.

import "../tile";
import type { Tile } from "../tile";
import { App, extendApp } from "./app";

declare module "./app" {
  interface App {
    onStarted(tile: Tile): void;
  }
}

extendApp({
  onStarted(this: App, tile: Tile): void {
    tile.startRefresh();
  },
});
