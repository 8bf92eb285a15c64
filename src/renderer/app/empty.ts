// The empty card: fills a tab without tiles. Before the agent is installed and signed in
// it lists the three setup steps with their buttons; afterwards it shows the main keys.

import { mod } from "../ipc";
import { CHORD, esc } from "../tile";
import type { Tile } from "../tile";
import { wallEl } from "./page";
import type { SetupStage, SetupState } from "./setup_state";
import type { StateRecord } from "./state";

/** What the empty card reads of the wall, and the steps its buttons take. */
export interface EmptyWall {
  readonly state: StateRecord;
  readonly setup: SetupState;
  visible(): Tile[];
  readonly agent: { install(): Promise<void>; login(): Promise<void> };
  readonly picker: { open(shell: boolean): void };
}

// Host name of the agent's sign-in web site; the build may define it.
declare const ZELKWALL_LOGIN_HOST: string | undefined;
export const LOGIN_HOST: string = typeof ZELKWALL_LOGIN_HOST === "string" ? ZELKWALL_LOGIN_HOST : "claude.ai";

export const PRIVACY_LINE =
  "Private by design: Zelkwall has no server and never reads or sends your data. Only Claude Code talks to Anthropic, under your own account.";
const SEP = " \u00b7 ";

/**
 * A key as the card and the guide show it: the chord's keys, the key, each a kbd, joined
 * by plus signs. `shifted` names a row that the chord tells apart by Shift; where Shift is
 * part of the chord (Ctrl+Shift) only the new-shell N has one, with Alt.
 */
export function chordHtml(key: string, shifted = false): string {
  const keys = mod.split("+");
  if (shifted) {
    if (CHORD !== "ctrlShift") keys.push("Shift");
    else if (key === "N") keys.push("Alt");
  }
  return [...keys, key].map((k) => `<kbd>${esc(k)}</kbd>`).join("+");
}

export interface EmptyStep {
  n: number;
  title: string;
  text: string;
  done: boolean;
  /** The button of the current step, or null. */
  button: string | null;
  action: "installClaude" | "loginClaude" | "openPicker";
}

export interface EmptyCard {
  compact: boolean;
  title: string;
  line: string;
  steps: EmptyStep[];
  keys: boolean;
}

/** What the card shows for a setup stage, e-mail, first-tile flag and tab. No DOM. */
/** How the agent is signed in, in words: by its e-mail, else by the way it signed in. */
export function signedInText(email: string | null, method: string | null = null): string | null {
  if (email) return `Signed in as ${email}`;
  if (method === "api_key") return "Signed in with an API key";
  if (method === "oauth_token") return "Signed in with an access token";
  return null;
}

export function emptyCard(
  stage: SetupStage,
  email: string | null,
  onboarded: boolean,
  wall: string,
  method: string | null = null,
): EmptyCard {
  const signedIn = signedInText(email, method);
  const ready = stage === "ready";
  const compact = ready && (onboarded || wall !== "");
  let title: string;
  if (stage === "probing") title = "Checking this computer";
  else if (ready) title = compact ? (wall !== "" ? "This tab is empty" : "No sessions running") : "Ready to go";
  else title = "Three steps and you're in";
  let line = "";
  if (ready) line = signedIn ?? "Claude Code is installed and signed in.";
  else if (stage !== "probing") line = "Nothing to type. Each button does its step right here, and the list ticks itself off as you go.";
  const steps: EmptyStep[] =
    compact || stage === "probing"
      ? []
      : [
          {
            n: 1,
            title: "Install Claude Code",
            text: stage === "needsInstall" ? "Anthropic's own installer, about a minute. No Node or npm needed." : "Installed on this computer.",
            done: stage !== "needsInstall",
            button: stage === "needsInstall" ? "Install now" : null,
            action: "installClaude",
          },
          {
            n: 2,
            title: "Connect your Claude account",
            text: ready
              ? (signedIn ?? "Signed in.")
              : `Opens ${LOGIN_HOST} in your browser. Sign in, or create an account right there. Claude Code needs a Pro or Max plan, or API billing through the Console.`,
            done: ready,
            button: stage === "needsLogin" ? "Sign in with Claude" : null,
            action: "loginClaude",
          },
          {
            n: 3,
            title: "Open your first project",
            text: "Pick a folder and Claude Code starts there in a tile. Open as many as you like, each one is its own conversation.",
            done: false,
            button: ready ? "Choose a folder" : null,
            action: "openPicker",
          },
        ];
  return { compact, title, line, steps, keys: ready };
}

function keysLine(): string {
  return [
    `${chordHtml("N")} opens a tile`,
    "click a tile to zoom",
    `${chordHtml("1..9")} jumps`,
    `${chordHtml("Enter")} zooms`,
    `<kbd>Esc</kbd> closes`,
    `${chordHtml("S")} stops`,
  ].join(SEP);
}

function stepHtml(s: EmptyStep): string {
  return (
    `<div class="step${s.done ? " done" : ""}"><span class="n">${s.done ? "\u2713" : s.n}</span>` +
    `<div style="flex:1"><h3>${esc(s.title)}</h3><p>${esc(s.text)}</p></div>` +
    (s.button ? `<button type="button" class="btn" data-act="${s.action}">${esc(s.button)}</button>` : "") +
    `</div>`
  );
}

export class Empty {
  constructor(private readonly wall: EmptyWall) {}

  /** Puts the card on a tab without tiles, and takes it off one with tiles. */
  render(): void {
    const w = this.wall;
    const wall = wallEl();
    wall.querySelector(":scope > .empty-card")?.remove();
    if (w.visible().length > 0) return;
    const c = emptyCard(w.setup.stage, w.setup.email, w.state.onboarded === true, w.state.currentWall, w.setup.method ?? null);
    const card = document.createElement("div");
    card.className = "empty-card";
    card.style.cssText = "width:100%;max-width:640px;display:flex;flex-direction:column;gap:16px";
    card.innerHTML =
      `<div class="empty-note"><b>${esc(c.title)}</b>${esc(c.line)}</div>` +
      (c.steps.length > 0 ? `<div class="steps">${c.steps.map(stepHtml).join("")}</div>` : "") +
      (c.keys ? `<div class="empty-note">${keysLine()}</div>` : "") +
      `<div class="empty-note" style="font-size:11.5px">${esc(PRIVACY_LINE)}</div>`;
    card.querySelectorAll<HTMLButtonElement>("button[data-act]").forEach((b) => {
      b.addEventListener("click", () => {
        if (b.dataset.act === "installClaude") void w.agent.install();
        else if (b.dataset.act === "loginClaude") void w.agent.login();
        else w.picker.open(false);
      });
    });
    wall.appendChild(card);
  }
}
