// The App assembled from its areas: each area module adds its members when imported.
import "./store";
import "./boot";
import "./saving";
import "./theme";
import "./settings";
import "./updates";
import "./keys";
import "./desktop";
import "./empty";
import "./guide";
import "./tilemenu";
import "./termmenu";
import "./layout";
import "./tabs";
import "./tiles";
// The agent on the wall: hook events, setup, picker, history, titles, numbers and feeds.
import "./hooks";
import "./setup";
import "./picker";
import "./history";
import "./titles";
import "./metrics";
import "./remote";
import "./remote_commands";
import "./remote_pairing";
import "./timers";

export { App, extendApp, onConstruct, SAVE_DELAY_MS, type AppTile, type SetupState, type SetupStage } from "./app";
export { DEFAULTS, mergeState, type StateRecord, type OpenTile, type ClosedTile, type Metric, type Feed, type FeedItem } from "./state";
export { $, wallEl, uuid } from "./page";
