// The agent's command-line flags that the wall may pass, as its help text lists them.

export const FLAG_NAMES = [
  "-n",
  "--name",
  "--settings",
  "--append-system-prompt",
  "--resume",
  "--continue",
  "--strict-mcp-config",
  "--disable-slash-commands",
  "--allowedTools",
  "--model",
  "--permission-mode",
] as const;

export type FlagName = (typeof FLAG_NAMES)[number];

// Plain substring test, so "-n" counts as found wherever "--name" is.
export function flagsFromHelp(help: string): Set<FlagName> {
  return new Set(FLAG_NAMES.filter((f) => help.includes(f)));
}
