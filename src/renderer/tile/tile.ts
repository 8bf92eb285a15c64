// One tile of the wall: a header, a terminal view and the session behind it. The class
// holds the shared fields; each area (view, start, status, cover, header) lives in its own
// module, which works on the tile through the TileCore interface of host.ts and keeps its
// own state in an object of its own (`session`, `reading`, `cover`).

import type { Terminal } from "@xterm/xterm";
import type { FitAddon } from "@xterm/addon-fit";
import type {
  CoverState,
  Feed,
  Metric,
  SessionState,
  StatusReading,
  StatusSource,
  TileCore,
  TileHost,
  TileOptions,
  TileStatus,
} from "./host";
import { Lifetime } from "./lifetime";
import { buildTileElement, type TileDom } from "./element";
import { createView } from "./view";
import { chooseRenderer } from "./renderer";
import { ipc } from "../ipc";
import { acknowledge } from "./ack";
import { outputFeed, type Write } from "./feed";
import { exited, sessionState, start } from "./start";
import { absorb, markSeen, noteOutput, screenText, setStatus, settle, statusReading, takeOutput } from "./status";
import { applyFit, coverState, layout, markBooted, noteBoot, nudgeIfBlank, watchBlank } from "./cover";
import { renderDead, renderHeader, renderStrips, wireHeader } from "./header";
import { statusLabel } from "./labels";
import { bracketedPaste } from "./paste";
import { namingOf } from "./naming";
import { Refresh } from "./refresh";
import { applyAiTitle, applyFeed, applyMetrics, handleHook, namingContextOf, rename, unpinTitle } from "./agent";

export class Tile implements TileCore {
  readonly id: string;
  readonly cwd: string;
  readonly name: string;
  readonly isShell: boolean;
  wall: string;
  title: string;
  pinnedTitle = false;
  userNamed = false;
  titleDirty = false;
  lastTitleAt = 0;
  lastPrompt: string | null;
  claudeSessionId: string | null = null;
  readonly continueLatest: boolean;
  // The last reason the host gave for refusing input, logged once.
  private lastRefusal = "";
  status: TileStatus;
  tool = "";
  finished = false;
  turnOpen = false;
  metrics: Metric[] = [];
  feed: Feed | null = null;
  readonly el: HTMLElement;
  readonly term: Terminal;
  readonly fit: FitAddon;
  readonly host: TileHost<Tile>;
  readonly dom: TileDom;
  // Everything the tile must let go of at kill: timers, listeners, the view.
  readonly life = new Lifetime();
  // The boot cover's and the fitting's own state.
  readonly cover: CoverState;
  // The start's own state: a session to take over, its replay, the conversation resumed.
  readonly session: SessionState;
  // The status reading's own state: what came since the last reading, its timers, its marks.
  readonly reading: StatusReading = statusReading();
  // Keeps the numbers and the feed current.
  readonly refresh: Refresh<Tile> = new Refresh<Tile>(this);
  private writeOut: Write;

  constructor(o: TileOptions, host: TileHost<Tile>) {
    this.host = host;
    // A shell draws at once: it has no cover to take off.
    this.cover = coverState(o.isShell);
    this.id = o.id;
    this.cwd = o.cwd;
    this.isShell = o.isShell;
    this.wall = o.wall;
    const named = namingOf(o);
    this.name = named.name;
    this.title = named.title;
    this.pinnedTitle = named.pinnedTitle;
    this.userNamed = named.userNamed;
    this.titleDirty = named.titleDirty;
    this.session = sessionState(o.attach === true, o.resume ?? null);
    this.continueLatest = !!o.continueLatest;
    this.lastPrompt = o.lastPrompt ?? null;
    this.status = named.status;
    if (o.carryOver) {
      this.metrics = host.metricsFor(o.cwd);
      this.feed = host.feedFor(o.cwd);
    }

    const { el, dom } = buildTileElement(this.id, this.cwd);
    this.el = el;
    this.dom = dom;
    wireHeader(this);

    const feed = outputFeed();
    const input = (d: string) => {
      // What the view answers while a taken-over session's recent output is parsed is for
      // the program of long ago: it is not sent.
      if (this.session.replaying) return;
      feed.setForeground(this.id);
      this.send(d);
    };
    const { term, fit } = createView(dom.mount, host, input, this.life, () => feed.isBackground(this.id));
    chooseRenderer(term, this.life, (line) => host.log(`tile ${this.id.slice(0, 8)} ${line}`));
    this.term = term;
    this.fit = fit;
    this.writeOut = (text, parsed) => term.write(text, parsed);
    // The terminal that has the keyboard is the one typed into.
    const typed = () => feed.setForeground(this.id);
    term.textarea?.addEventListener("focus", typed);
    this.life.add(() => {
      term.textarea?.removeEventListener("focus", typed);
      feed.drop(this.writeOut);
    });
    this.life.add(() => term.dispose());

    if (this.isShell) dom.veil.hidden = true;
    this.life.timeout(() => this.markBooted(), 12000);
    this.renderHeader();
    this.renderStrips();
  }

  get booted(): boolean {
    return this.cover.booted;
  }

  get resumeId(): string | null {
    return this.session.resumeId;
  }

  get conversation(): boolean | null {
    return this.session.conversation;
  }

  start(): Promise<void> {
    return start(this);
  }

  data(chunk: string): void {
    if (this.life.disposed || this.session.awaitingReplay) return;
    outputFeed().put(this.id, chunk, this.writeOut);
    noteOutput(this, chunk);
  }

  /** The recent output of the session this tile took over; after it, the live output. */
  replayed(chunk: string, ended: boolean): void {
    if (this.life.disposed || !this.session.awaitingReplay) return;
    this.session.awaitingReplay = false;
    this.session.replaying = true;
    const ack = () => acknowledge(this.id, chunk.length);
    this.term.write(chunk, () => {
      this.session.replaying = false;
      ack();
    });
    noteOutput(this, chunk);
    if (ended) this.exited(null);
  }

  exited(code: number | null): void {
    // The last output (an error that ended the session, say) is read before the end.
    takeOutput(this);
    exited(this, code);
  }

  send(text: string): void {
    ipc.ptyWrite(this.id, text).catch((e: unknown) => this.refused(e));
  }

  // Input the host would not take (a paste past what may wait for a program that does not
  // read) is not lost without a word, said once however often it repeats; input for a session
  // that has ended is.
  private refused(e: unknown): void {
    const text = String(e);
    if (text === "no tile" || this.life.disposed || this.status === "exited" || text === this.lastRefusal) return;
    this.lastRefusal = text;
    this.host.log(`tile ${this.id.slice(0, 8)}: ${text}`);
  }

  paste(text: string): void {
    this.send(bracketedPaste(text));
  }

  /** Pastes as the paste key does: through the view's own paste, bracketed where the program asked. */
  pasteText(text: string): void {
    if (!this.life.disposed) this.term.paste(text);
  }

  setScreenReader(on: boolean): void {
    if (!this.life.disposed) this.term.options.screenReaderMode = on;
  }

  stopRefresh(): void {
    this.refresh.stop();
  }

  scheduleMetrics(): void {
    this.refresh.schedule();
  }

  refreshMetrics(force: boolean): Promise<void> {
    return this.refresh.refreshMetrics(force);
  }

  refreshFeed(force: boolean): Promise<void> {
    return this.refresh.refreshFeed(force);
  }

  /** After the session started: the timer, and a first refresh when there is anything. */
  startRefresh(): void {
    this.refresh.start();
  }

  kill(): void {
    if (this.life.disposed) return;
    this.stopRefresh();
    // A session that ended by itself is no longer there to end.
    ipc.ptyKill(this.id).catch((e: unknown) => {
      if (String(e) !== "no tile") this.host.log(`tile ${this.id.slice(0, 8)}: not ended: ${String(e)}`);
    });
    this.life.dispose();
  }

  focus(): void {
    if (!this.life.disposed) this.term.focus();
  }

  noteBoot(chunk: string): void {
    noteBoot(this, chunk);
  }
  markBooted(): void {
    markBooted(this);
  }
  absorb(chunk: string): void {
    absorb(this, chunk);
  }
  settle(): void {
    settle(this);
  }
  setStatus(s: TileStatus, from?: StatusSource): void {
    setStatus(this, s, from);
  }
  markSeen(): void {
    markSeen(this);
  }
  screenText(): string {
    return screenText(this);
  }
  layout(fontSize: number): void {
    layout(this, fontSize);
  }
  applyFit(): void {
    applyFit(this);
  }
  watchBlank(): void {
    watchBlank(this);
  }
  nudgeIfBlank(): boolean {
    return nudgeIfBlank(this);
  }
  statusLabel(): string {
    return statusLabel(this);
  }
  renderHeader(): void {
    if (!this.life.disposed) renderHeader(this);
  }
  renderStrips(): void {
    if (!this.life.disposed) renderStrips(this);
  }
  renderDead(): void {
    if (!this.life.disposed) renderDead(this);
  }

  // The agent's side: hook events, the rename post, numbers and feed posts, the naming run.
  handleHook(event: string, body: unknown): void {
    handleHook(this, event, body);
  }
  rename(text: string): void {
    rename(this, text);
  }
  /** False when the post was malformed and changed nothing. */
  applyMetrics(payload: unknown): boolean {
    return applyMetrics(this, payload);
  }
  /** False when the post lacked a label or a command and changed nothing. */
  applyFeed(payload: unknown): boolean {
    return applyFeed(this, payload);
  }
  applyAiTitle(name: string): void {
    applyAiTitle(this, name);
  }
  unpinTitle(): void {
    unpinTitle(this);
  }
  namingContext(): string {
    return namingContextOf(this);
  }
}
