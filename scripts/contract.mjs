// Writes the page's side of the contract with the host, src/renderer/contract.ts, from
// src/contract.json (the host's build reads the same file). `--check` only tells whether the
// written file is current: it exits 1, naming the file, when it is not.
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const source = join(root, "src/contract.json");
const target = join(root, "src/renderer/contract.ts");

// The TypeScript type of what each of the host's argument readers takes.
const argTypes = {
  text: "string",
  count16: "number",
  count64: "number",
  texts: "string[]",
  integers: "number[]",
  any: "unknown",
  json_or_null: "unknown",
  SpawnArgs: "SpawnArgs",
  "bool?": "boolean",
  "text?": "string",
};

const property = (key) => (/^[A-Za-z_$][\w$]*$/.test(key) ? key : JSON.stringify(key));

function field(key, type) {
  const optional = key.endsWith("?");
  const name = optional ? key.slice(0, -1) : key;
  return `${property(name)}${optional ? "?" : ""}: ${type}`;
}

// The text of src/renderer/contract.ts for the contract as it now stands in src/contract.json;
// null when the file holds it already.
export function staleContract() {
  const text = writeContract(JSON.parse(readFileSync(source, "utf8")));
  let current = "";
  try {
    current = readFileSync(target, "utf8");
  } catch {
    // not written yet
  }
  return current === text ? null : text;
}

export function writeContract(contract) {
  const out = [
    "// Written by scripts/contract.mjs from src/contract.json, the contract between the host and",
    "// the page; change that file, then run `node scripts/contract.mjs`.",
    "",
  ];
  for (const [name, record] of Object.entries(contract.records)) {
    const fields = Array.isArray(record) ? record : record.fields;
    if (!Array.isArray(record)) out.push(`/** ${record.about} */`);
    out.push(`export interface ${name} {`);
    for (const [key, type] of fields) out.push(`  ${field(key, type)};`);
    out.push("}", "");
  }
  out.push("/** The host's events and what each carries. */", "export interface HostEvents {");
  for (const [name, payload] of Object.entries(contract.events)) out.push(`  ${property(name)}: ${payload};`);
  out.push("}", "");
  out.push("/** Every command the page may call: the keys it sends and what the answer is. */", "export interface Commands {");
  for (const [name, command] of Object.entries(contract.commands)) {
    const args = command.args.map(([key, type]) => {
      const reader = argTypes[type];
      if (!reader) throw new Error(`${name}: unknown argument type ${type}`);
      return field(type.endsWith("?") ? `${key}?` : key, reader);
    });
    const argType = args.length === 0 ? "Record<string, never>" : `{ ${args.join("; ")} }`;
    out.push(`  ${property(name)}: { args: ${argType}; answer: ${command.answer} };`);
  }
  out.push("}", "");
  out.push("export type CommandName = keyof Commands;", "");
  out.push("/** Where each command runs on the host, and the keys it reads, in order. */");
  out.push("export const COMMANDS: { readonly [K in CommandName]: { readonly thread: \"event\" | \"pool\"; readonly args: readonly string[] } } = {");
  for (const [name, command] of Object.entries(contract.commands)) {
    const keys = command.args.map(([key]) => JSON.stringify(key)).join(", ");
    out.push(`  ${property(name)}: { thread: ${JSON.stringify(command.thread)}, args: [${keys}] },`);
  }
  out.push("};", "");
  out.push(`/** ${contract.flow.about} */`);
  out.push(`export const FLOW = { highMark: ${contract.flow.highMark}, lowMark: ${contract.flow.lowMark} } as const;`, "");
  return out.join("\n");
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const text = staleContract();
  if (text !== null && process.argv.includes("--check")) {
    console.error(`${target} is not what src/contract.json gives: run node scripts/contract.mjs`);
    process.exit(1);
  }
  if (text !== null) writeFileSync(target, text);
}
