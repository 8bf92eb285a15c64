// The setup probe: is the agent installed, which of its flags does this version know, and
// is the user signed in. Installing and signing in run in visible shell tiles.

import { ipc, isWindows, type RunResult } from "../ipc";
import { flagsFromHelp } from "../claude";
import { INSTALL_SH_URL } from "../tile/launch";
import type { Tile } from "../tile";
import type { SetupStage, SetupState } from "./setup_state";

/** What the setup needs of the wall: the home folder, shell tiles, and who shows the stage. */
export interface SetupWall {
  readonly homeDir: string;
  readonly empty: { render(): void };
  log(line: string): void;
  wakeTimers(): void;
  open(options: { cwd: string; name: string; isShell: boolean }): Promise<Tile>;
}

// The agent's PowerShell installer script: the build setting of the same name, when the
// bundler defines it; otherwise the setting's default.
declare const ZELKWALL_CLAUDE_INSTALL_PS1: string | undefined;
export const INSTALL_PS1_URL: string =
  typeof ZELKWALL_CLAUDE_INSTALL_PS1 === "string" ? ZELKWALL_CLAUDE_INSTALL_PS1 : "https://claude.ai/install.ps1";

export const HELP_TIMEOUT_MS = 20_000;
export const STATUS_TIMEOUT_MS = 15_000;
/** How long a new shell tile gets before its line is typed. */
export const TYPE_DELAY_MS = 800;

/** A POSIX shell word that stands for exactly `text`. */
export function shellWord(text: string): string {
  return "'" + text.replace(/'/g, "'\\''") + "'";
}

/** The line typed into the install tile. */
export function installLine(windows = isWindows): string {
  if (windows) return "irm " + INSTALL_PS1_URL + " | iex";
  // HTTPS only, redirects included: the script is run as it arrives.
  return "curl --proto '=https' --tlsv1.2 -fsSL --connect-timeout 15 --max-time 600 " + INSTALL_SH_URL + " | bash";
}

/** The line typed into the sign-in tile. */
export function loginLine(claudePath: string | null, windows = isWindows): string {
  if (!claudePath) return "claude auth login";
  return windows ? '& "' + claudePath + '" auth login' : shellWord(claudePath) + " auth login";
}

const run = (program: string, args: string[], ms: number): Promise<RunResult | null> =>
  ipc.runStdin(program, args, "", "", ms).catch(() => null);

const which = (program: string): Promise<string | null> => ipc.which(program).catch(() => null);

// A shell tile in the home folder.
function openShell(app: SetupWall, name: string): Promise<Tile> {
  return app.open({ cwd: app.homeDir, name, isShell: true });
}

// Typed a moment after the tile opened, so that its shell is there to read it; a tile
// closed before then takes no write.
function typeLater(tile: Tile, line: () => string): void {
  tile.life.timeout(() => tile.send(line() + "\r"), TYPE_DELAY_MS);
}

export class AgentSetup {
  /** Where the agent is, once found. */
  claudePath: string | null = null;
  /** The flags its help lists; null before the first probe (every flag counts as known). */
  flags: Set<string> | null = null;
  stage: SetupState = { stage: "probing", email: null };

  constructor(private readonly wall: SetupWall) {}

  private ready(): boolean {
    return this.stage.stage === "ready";
  }

  has(flag: string): boolean {
    return this.flags === null || this.flags.has(flag);
  }

  async probeClaude(): Promise<void> {
    this.claudePath = await which("claude");
    if (this.claudePath === null) {
      this.flags = new Set();
      this.wall.log("claude not found");
      return;
    }
    const r = await run(this.claudePath, ["--help"], HELP_TIMEOUT_MS);
    // A help probe that timed out but printed something still tells the flags.
    if (r && typeof r.out === "string" && r.out !== "") {
      this.flags = flagsFromHelp(r.out);
      this.wall.log("claude found, flags: " + [...this.flags].sort().join(" "));
    }
  }

  /** Where the setup stands: installed, signed in. */
  async probe(): Promise<void> {
    if (this.stage.stage === "ready") return;
    if (this.claudePath === null) this.claudePath = await which("claude");
    if (this.claudePath === null) {
      this.setStage("needsInstall");
      return;
    }
    if (this.flags === null || this.flags.size === 0) await this.probeClaude();
    const path = this.claudePath;
    if (path === null) {
      this.setStage("needsInstall");
      return;
    }
    const r = await run(path, ["auth", "status", "--json"], STATUS_TIMEOUT_MS);
    // Probes overlap; one that ends after another reached "ready" must not undo it.
    if (this.ready()) return;
    const text = r && typeof r.out === "string" ? r.out : "";
    const brace = text.indexOf("{");
    if (brace < 0) {
      this.wall.log(`setup: claude found but 'auth status --json' gave no JSON (code ${r ? r.code : "undefined"})`);
      this.setStage(this.flags !== null && this.flags.size > 0 ? "needsLogin" : "needsInstall");
      return;
    }
    let status: unknown;
    try {
      status = JSON.parse(text.slice(brace));
    } catch {
      this.setStage("needsInstall");
      return;
    }
    const s = status !== null && typeof status === "object" ? (status as Record<string, unknown>) : {};
    if (s.loggedIn) {
      this.setStage("ready", typeof s.email === "string" ? s.email : null, typeof s.authMethod === "string" ? s.authMethod : null);
      ipc.claudeFirstRun().catch((e: unknown) => this.wall.log(`setup: first-run settings not written: ${String(e)}`));
    } else {
      this.setStage("needsLogin");
    }
  }

  setStage(stage: SetupStage, email: string | null = null, method: string | null = null): void {
    const s = this.stage;
    if (s.stage === stage && s.email === email && (s.method ?? null) === method) return;
    this.stage = { stage, email, method };
    this.wall.log(`setup stage: ${stage} (${email ?? ""})`);
    this.wall.wakeTimers();
    this.wall.empty.render();
  }

  /** The agent's installer, in a shell tile. */
  async install(): Promise<void> {
    const tile = await openShell(this.wall, "install Claude Code");
    this.wall.log("install: started");
    typeLater(tile, () => installLine());
  }

  /** The agent's sign-in, in a shell tile. */
  async login(): Promise<void> {
    const tile = await openShell(this.wall, "sign in to Claude");
    this.wall.log("login: started");
    typeLater(tile, () => loginLine(this.claudePath));
  }
}
