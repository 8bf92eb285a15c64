// Fails when a module of the page imports a part of the page that its own part may not
// import, so that the page's layers point one way, as scripts/check_layers keeps the host's:
//   contract <- platform <- ipc <- tile <- remote <- app <- main, with claude, keymap, lazy, e2e and sheets
//   standing on their own below tile, remote or app.
// A folder of src/renderer is one part (written with its slash), and so is each top file.
// Its tests (*.test.ts) are held to the same table, and may besides import test support
// under tests/ and any package or node module.
//   node scripts/check_page_layers.mjs [renderer folder]
import { readFileSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { readImports, resolveLocal, sources } from "./page_imports.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const renderer = resolve(process.argv[2] ?? join(root, "src/renderer"));

// Each part and the parts it may import besides its own.
const may = {
  contract: [], // the commands, events and flow marks shared with the host, written from src/contract.json
  platform: ["contract"], // the shell's page primitives
  e2e: [], // sealing of remote commands: Web Crypto alone
  ipc: ["contract", "platform"],
  "claude/": [], // the agent's command line, hooks and texts: pure logic
  keymap: [], // the wall's keyboard map: one row per action
  "lazy/": [], // the libraries loaded on first use
  "tile/": ["contract", "ipc", "claude/", "keymap", "lazy/"],
  sheets: [],
  "remote/": ["contract", "ipc", "e2e", "lazy/", "tile/"],
  "app/": ["contract", "platform", "ipc", "e2e", "sheets", "claude/", "keymap", "lazy/", "tile/", "remote/"],
  main: ["app/"],
};

// Imports that go against the table, each with why it stays for now: file -> imported file.
const exceptions = [
  // The page's one HTML escaper lives among the tile's text helpers.
  ["sheets.ts", "tile/text.ts"],
  // The contract's test checks that the bridge's two users send what the contract says.
  ["contract.test.ts", "ipc.ts"],
  ["contract.test.ts", "platform.ts"],
  // The keyboard map's test reads the map back through the terminal's key filter made from it.
  ["keymap.test.ts", "tile/keys.ts"],
];

// The libraries' code reaches the page only through lazy/, which loads it on first use:
// elsewhere the page imports their types alone, and a package that is no dependency of the
// page (a tool, a node module) not at all.
const packages = Object.keys(JSON.parse(readFileSync(join(root, "package.json"), "utf8")).dependencies ?? {});
const loadsLibraries = "lazy/";

const named = (file) => relative(renderer, file).split(sep).join("/");

// The part a file of the page belongs to; null for a file outside the page.
function partOf(file) {
  const path = named(file);
  if (path.startsWith("../")) return null;
  const slash = path.indexOf("/");
  return slash >= 0 ? path.slice(0, slash + 1) : path.replace(/(\.test)?\.ts$/, "");
}

const packageOf = (name) => name.split("/").slice(0, name.startsWith("@") ? 2 : 1).join("/");

const wrong = [];
for (const file of sources(renderer)) {
  const part = partOf(file);
  const test = file.endsWith(".test.ts");
  const where = (line) => `${relative(root, file)}:${line}`;
  if (!(part in may)) {
    wrong.push(`${relative(root, file)}: part '${part}' has no place in the page's layers (scripts/check_page_layers.mjs)`);
    continue;
  }
  const allowed = [part, ...may[part]];
  for (const { name, line, typeOnly } of readImports(readFileSync(file, "utf8"))) {
    let target;
    try {
      target = resolveLocal(file, name);
    } catch {
      wrong.push(`${where(line)}: imports "${name}", which is not there`);
      continue;
    }
    if (target === null) {
      if (test) continue;
      if (!packages.includes(packageOf(name))) {
        wrong.push(`${where(line)}: imports "${name}", which is not one of the page's dependencies`);
      } else if (!typeOnly && part !== loadsLibraries) {
        wrong.push(`${where(line)}: imports the code of "${name}"; only ${loadsLibraries} may (elsewhere: import type)`);
      }
      continue;
    }
    const to = partOf(target);
    if (to === null) {
      if (!test) wrong.push(`${where(line)}: imports "${name}" from outside the page`);
      continue;
    }
    if (allowed.includes(to)) continue;
    if (exceptions.some(([from, into]) => from === named(file) && into === named(target))) continue;
    wrong.push(`${where(line)}: ${part} imports "${name}"; ${part} may import only: ${allowed.join(" ")}`);
  }
}

for (const line of wrong) console.log(line);
if (wrong.length > 0) process.exit(1);
console.log("page layers: every import points down");
