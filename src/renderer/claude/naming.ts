// Tile names from the agent itself: one batched one-shot run on a small model names every
// candidate tile; these build its prompt and arguments and read its answer.

import { isLowSurrogate, shorten } from "./shorten";

export const TITLE_MODEL = "claude-haiku-4-5-20251001";
export const CONTEXT_WIDTH = 1800;
const MAX_NAME_LENGTH = 90; // names must be shorter than this

export function namingInstructions(count: number, language = "English"): string {
  const head =
    count === 1
      ? "Below is one Claude Code terminal session"
      : "Below are several Claude Code terminal sessions, each marked with a line ### <number>";
  return (
    head +
    " For each one write a SHORT NAME in " +
    language +
    ': 2 to 4 words, like a label on a folder, naming the product or company and the topic, for example "Shop E-mails", "Northwind Rent", "Studio CV", "Zelkwall App". Keep proper names as they are. Title Case. Answer ONLY with lines of the form "<number>: <name>", one per line, same order. No quotes, no period, no explanations, no emoji, no em dashes or en dashes.\n\n'
  );
}

// What the run is shown of a tile: its last prompt, else the end of its screen text.
export function namingContext(lastPrompt: string | null | undefined, screenText: string): string {
  if (lastPrompt) return lastPrompt;
  let tail = screenText.slice(-CONTEXT_WIDTH);
  // The cut must not start inside a surrogate pair: the prompt goes to the host as UTF-8.
  if (tail.length > 0 && isLowSurrogate(tail.charCodeAt(0))) tail = tail.slice(1);
  return tail;
}

// The whole prompt: instructions, then one "### n" block per tile, each context on one line.
export function namingPrompt(contexts: readonly string[]): string {
  let s = namingInstructions(contexts.length);
  contexts.forEach((c, i) => {
    s += "### " + String(i + 1) + "\n" + shorten(c, CONTEXT_WIDTH) + "\n\n";
  });
  return s;
}

// The one-shot run's arguments, with the optional flags this agent version knows.
export function namingArgs(has: (flag: string) => boolean): string[] {
  const args = ["-p"];
  if (has("--model")) args.push("--model", TITLE_MODEL);
  if (has("--strict-mcp-config")) args.push("--strict-mcp-config");
  if (has("--disable-slash-commands")) args.push("--disable-slash-commands");
  return args;
}

const LEADING_INTEGER = /^[+-]?\d+/;
const EDGE_NOISE = /^[\s"'`.]+|[\s"'`.]+$/g;
const DASHES = /[\u2013\u2014]/g;

// Reads lines "<number>: <name>" (escape sequences already stripped); a later line for the
// same number wins; numbers outside 1..count and empty or overlong names are skipped.
export function parseNames(out: string, count: number): Map<number, string> {
  const names = new Map<number, string>();
  for (const raw of out.split("\n")) {
    const line = raw.endsWith("\r") ? raw.slice(0, -1) : raw;
    const colon = line.indexOf(":");
    if (colon < 0) continue;
    const digits = LEADING_INTEGER.exec(line.slice(0, colon).trim());
    if (!digits) continue;
    const n = Number(digits[0]);
    if (!Number.isInteger(n) || n < 1 || n > count) continue;
    const name = line
      .slice(colon + 1)
      .trim()
      .replace(EDGE_NOISE, "")
      .replace(DASHES, "-");
    if (name !== "" && name.length < MAX_NAME_LENGTH) names.set(n, name);
  }
  return names;
}
