// The App assembled from its areas: every area made with what it needs, in one list.
import { App, onConstruct } from "./app";
import { Desktop } from "./desktop";
import { Empty } from "./empty";
import { HookRouter } from "./hooks";
import { History } from "./history";
import { Keyboard } from "./keys";
import { Picker } from "./picker";
import { RemoteLink } from "./remote";
import { Settings } from "./settings";
import { Tabs } from "./tabs";
import { TermMenu } from "./termmenu";
import { Theme } from "./theme";
import { TileSet } from "./tiles";
import { Tile } from "../tile";
import { TileMenu } from "./tilemenu";
import { Timers } from "./timers";
import { Titles } from "./titles";
import { Updates } from "./updates";
import { PhoneCommands } from "./remote_commands";
import { Pairing } from "./remote_pairing";

onConstruct((app: App, options) => {
  const createTile = options.createTile ?? ((o, host) => new Tile(o, host));
  app.tileSet = new TileSet(app, (o) => createTile(o, app));
  app.theme = new Theme(app);
  app.tabs = new Tabs(app);
  app.updates = new Updates(app);
  app.titles = new Titles(app);
  app.timers = new Timers(app);
  app.empty = new Empty(app);
  app.history = new History(app);
  app.picker = new Picker(app);
  app.settings = new Settings(app);
  app.keys = new Keyboard(app, app.theme);
  app.desktop = new Desktop(app);
  app.hooks = new HookRouter(app);
  app.tileMenu = new TileMenu(app);
  app.termMenu = new TermMenu(app, app.keys);
  const commands: PhoneCommands = new PhoneCommands(app, { markChanged: () => app.remote.markChanged() });
  app.remote = new RemoteLink(app, (kind, payload, tileId) => commands.run(kind, payload, tileId));
  app.pairing = new Pairing(app, app.remote);
});

export { boot } from "./boot";
export { App, onConstruct, SAVE_DELAY_MS, type AppTile, type SetupState, type SetupStage } from "./app";
export { DEFAULTS, mergeState, type StateRecord, type OpenTile, type ClosedTile, type Metric, type Feed, type FeedItem } from "./state";
export { $, wallEl, uuid } from "./page";
