// Members of other areas that the settings, keys, guide, empty card and tile menu call.
// They are reached only once present, so each area can land on its own; an area that
// lands a member of another shape than these fails to type-check here.

import type { App, AppTile } from "./app";

/** Tile members of later areas that the tile menu calls, each undefined until present. */
export type PeerTile = AppTile & {
  unpinTitle?(): void;
  applyMetrics?(payload: unknown): void;
  applyFeed?(payload: unknown): void;
};

export interface Peers {
  visible(): AppTile[];
  relayout(): void;
  focus(t: AppTile): void;
  toggleZoom(t: AppTile | null): void;
  showWall(name: string): void;
  newWall(): unknown;
  cycleWall(d: number): void;
  moveTileToWall(t: AppTile): unknown;
  renameTile(t: AppTile): unknown;
  close(t: AppTile): unknown;
  openPicker(shell: boolean): unknown;
  openHistory(): unknown;
  installClaude(): unknown;
  loginClaude(): unknown;
  renderRemote(box: HTMLElement): unknown;
}

type Misfit = {
  [K in keyof Peers & keyof App]: App[K] extends Peers[K] ? never : K;
}[keyof Peers & keyof App];
const fits: [Misfit] extends [never] ? true : Misfit = true;
void fits;

/** The other areas' members, each undefined until its area is present. */
export const peers = (app: App): Partial<Peers> => app as unknown as Partial<Peers>;

/** The app's tiles with the fields these areas read. */
export const tilesOf = (app: App): PeerTile[] => app.tiles as PeerTile[];

/** The tiles of the current tab: the layout's `visible()`, or the same rule until it lands. */
export function visibleTiles(app: App): PeerTile[] {
  const v = peers(app).visible;
  if (v) return v.call(app) as PeerTile[];
  return tilesOf(app).filter((t) => t.wall === app.state.currentWall);
}
