// What a tile's process is started with: its environment, the shell it falls back to
// and the hint shown when the agent is missing. No DOM.

// The agent's shell installer script: the build setting of the same name, when the
// bundler defines it; otherwise the setting's default.
declare const ZELKWALL_CLAUDE_INSTALL_SH: string | undefined;
export const INSTALL_SH_URL: string =
  typeof ZELKWALL_CLAUDE_INSTALL_SH === "string" ? ZELKWALL_CLAUDE_INSTALL_SH : "https://claude.ai/install.sh";

export function tileEnv(id: string): [string, string][] {
  return [
    ["TERM", "xterm-256color"],
    ["COLORTERM", "truecolor"],
    ["ZELKWALL", "1"],
    ["ZELKWALL_SESSION", id],
  ];
}

export interface Command {
  program: string;
  args: string[];
}

const SHELLS = ["zsh", "bash", "sh"];

/** The host's answers that choose a shell tile's program. */
export interface ShellLookup {
  /** The user's own shell ($SHELL, else the passwd entry's), or null when neither names one. */
  userShell(): Promise<string | null>;
  which(program: string): Promise<string | null>;
}

async function orNull(ask: () => Promise<string | null>): Promise<string | null> {
  try {
    return await ask();
  } catch {
    return null;
  }
}

// The user's shell, else the first of zsh, bash and sh that the host's lookup finds;
// interactive.
export async function shellCommand(lookup: ShellLookup): Promise<Command> {
  const own = await orNull(() => lookup.userShell());
  if (own) return { program: own, args: ["-i"] };
  for (const name of SHELLS) {
    const path = await orNull(() => lookup.which(name));
    if (path) return { program: path, args: ["-i"] };
  }
  return { program: "/bin/sh", args: ["-i"] };
}

// Written into the view of a Claude tile when the agent is not installed.
export function installHint(): string {
  const lines = [
    "",
    "  Claude Code is not installed on this computer.",
    "  Install it with:  curl -fsSL " + INSTALL_SH_URL + " | bash",
    "  then sign in with:  claude auth login",
    "",
  ];
  return lines.map((l) => l + "\r\n").join("");
}
