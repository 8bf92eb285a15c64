import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { fontFamily } from "./theme";

const TAIL = '"DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Symbola", monospace';

describe("the terminal's font family", () => {
  it.each([
    ["Hack", `"Hack", "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", ${TAIL}`],
    ["Liberation Mono", `"Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono", ${TAIL}`],
    ["DejaVu Sans Mono", `"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", ${TAIL}`],
    ["", `"DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", ${TAIL}`],
    ['My "Odd" \\ Font', `"My \\"Odd\\" \\\\ Font", "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", ${TAIL}`],
  ])("%j", (name, family) => {
    expect(fontFamily(name)).toBe(family);
  });
});

// Every character the agent draws on its captured screens, and the marks of its spinners,
// is held by an installed family of the chain: no missing-glyph boxes.
describe("the family chain on this machine", () => {
  const fixtures = join(__dirname, "fixtures");
  const drawn = new Set<string>();
  for (const f of readdirSync(fixtures)) for (const ch of readFileSync(join(fixtures, f), "utf8")) if (ch.codePointAt(0)! > 0x7f) drawn.add(ch);
  for (const ch of "·✢✳✶✻✽⠋⠙⠹⠸⠼⠴⠦⠧⠇⠏⏺⎿⏵⏸✔✘⚠↑↓❯●◯─│╭╮╰╯") drawn.add(ch);
  drawn.delete("\u00a0");
  const chain = fontFamily("Cascadia Mono")
    .split(", ")
    .filter((f) => f !== "monospace")
    .map((f) => f.slice(1, -1));

  it.each([...drawn].map((ch) => [ch, ch.codePointAt(0)!.toString(16)]))("%s (U+%s)", (_ch, hex) => {
    const families = execFileSync("fc-list", [`:charset=${hex}`, "family"], { encoding: "utf8" })
      .split("\n")
      .flatMap((l) => l.split(","));
    expect(chain.filter((f) => families.includes(f)), `a family of the chain with U+${hex}`).not.toEqual([]);
  });
});
