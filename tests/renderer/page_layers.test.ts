// scripts/check_page_layers.mjs on a small page of its own: what it lets through and what
// it reports (the build's tests run it on the real page).

import { describe, expect, it } from "vitest";
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const script = join(root, "scripts/check_page_layers.mjs");

function check(dir: string): { status: number | null; lines: string[] } {
  const run = spawnSync(process.execPath, [script, dir], { cwd: root, encoding: "utf8" });
  return { status: run.status, lines: run.stdout.trim().split("\n") };
}

describe("the page's layer check", () => {
  it("reports each import against the table, and only those", () => {
    const dir = mkdtempSync(join(tmpdir(), "page-layers-"));
    const page = join(dir, "renderer");
    const files: Record<string, string> = {
      "platform.ts": "export const p = 1;\n",
      "ipc.ts": 'import { p } from "./platform";\nexport const i = p;\n',
      "tile/text.ts": "export const esc = (s: string) => s;\n",
      "tile/tile.ts":
        'import type { Terminal } from "@xterm/xterm";\nimport { i } from "../ipc";\nimport { a } from "../app/app";\n',
      "lazy/term.ts": 'export { Terminal } from "@xterm/xterm";\n',
      "sheets.ts": 'import { esc } from "./tile/text";\n',
      "app/app.ts":
        'import { Terminal } from "@xterm/xterm";\nimport { readFileSync } from "node:fs";\nimport { x } from "../../outside";\nexport const a = 1;\n',
      "app/app.test.ts": 'import { readFileSync } from "node:fs";\nimport { x } from "../../outside";\nimport { a } from "./app";\n',
      "newcomer.ts": "export {};\n",
      "main.ts": 'import { nothing } from "./app/gone";\n',
    };
    try {
      for (const [name, text] of Object.entries(files)) {
        mkdirSync(dirname(join(page, name)), { recursive: true });
        writeFileSync(join(page, name), text);
      }
      writeFileSync(join(dir, "outside.ts"), "export const x = 1;\n");
      const { status, lines } = check(page);
      expect(status).toBe(1);
      const at = (file: string) => relative(root, join(page, file));
      expect(lines).toEqual([
        `${at("app/app.ts")}:1: imports the code of "@xterm/xterm"; only lazy/ may (elsewhere: import type)`,
        `${at("app/app.ts")}:2: imports "node:fs", which is not one of the page's dependencies`,
        `${at("app/app.ts")}:3: imports "../../outside" from outside the page`,
        `${at("main.ts")}:1: imports "./app/gone", which is not there`,
        `${at("newcomer.ts")}: part 'newcomer' has no place in the page's layers (scripts/check_page_layers.mjs)`,
        `${at("tile/tile.ts")}:3: tile/ imports "../app/app"; tile/ may import only: tile/ contract ipc claude/ keymap lazy/`,
      ]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
