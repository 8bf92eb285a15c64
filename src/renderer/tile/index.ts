// The tile and the helpers beside it that the rest of the page uses.
import type { Tile } from "./tile";
import type { TileHost as HostOf } from "./host";
export { Tile } from "./tile";
export { namingOf, SHELL_SUFFIX } from "./naming";
export { feedItems, metricValue } from "./refresh";
export type { TileOptions, TileStatus, Metric, Feed, FeedItem } from "./host";
// The host as the wall implements it: its callbacks get back the wall's own tiles.
export type TileHost = HostOf<Tile>;
export { esc, prettyPath, samePath, tintFor, DARK_RAMP } from "./text";
export { termTheme, TERM_DARK, TERM_LIGHT } from "./theme";
export { setPalette } from "./view";
export { appKey, isAppChord, CHORD, type AppKey } from "./keys";
export {
  ANSI_RE,
  stripAnsi,
  packed,
  waitingRe,
  busyRe,
  waitingPackedRe,
  busyPackedRe,
  BOOT_MARKS,
} from "./screen";
