import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMMANDS, FLOW, type CommandName } from "./contract";
import { ipc } from "./ipc";
import * as platform from "./platform";
import { stubBridge, type BridgeCall } from "../../tests/renderer/support/bridge";

const root = join(__dirname, "../..");
const contract = JSON.parse(readFileSync(join(root, "src/contract.json"), "utf8")) as {
  commands: Record<string, { thread: string; args: [string, string][] }>;
  flow: { highMark: number; lowMark: number };
};

// The page's own sources, as they ship (tests left out).
function pageSources(dir = __dirname): { file: string; text: string }[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const path = join(dir, e.name);
    if (e.isDirectory()) return pageSources(path);
    if (!e.name.endsWith(".ts") || e.name.endsWith(".test.ts")) return [];
    return [{ file: relative(__dirname, path), text: readFileSync(path, "utf8") }];
  });
}

describe("the page's side of the contract", () => {
  it("is what src/contract.json gives, flow marks included", () => {
    expect(() => execFileSync("node", [join(root, "scripts/contract.mjs"), "--check"], { stdio: "pipe" })).not.toThrow();
    expect(FLOW).toEqual({ highMark: contract.flow.highMark, lowMark: contract.flow.lowMark });
    expect(Object.keys(COMMANDS).sort()).toEqual(Object.keys(contract.commands).sort());
  });

  it("reaches the bridge only through the one typed invoke", () => {
    const sources = pageSources();
    for (const { file, text } of sources) {
      if (file === "platform.ts") continue;
      expect(text, file).not.toMatch(/__zelkwall|messageHandlers|\bbridge\(\)/);
      // The name is checked against the contract where it is written: no name built at run time.
      for (const m of text.matchAll(/\binvoke\s*(<[^>]*>)?\s*\(\s*([^\s,)]+)/g)) {
        expect(m[1], `${file}: ${m[0]}`).toBeUndefined();
        expect(m[2], `${file}: ${m[0]}`).toMatch(/^"[^"]+"$/);
      }
    }
    // Every command of the contract is one the page names: none is kept for nobody.
    const named = new Set(sources.flatMap(({ text }) => [...text.matchAll(/\binvoke\s*\(\s*"([^"]+)"/g)].map((m) => m[1])));
    expect([...named].sort()).toEqual(Object.keys(COMMANDS).sort());
  });
});

describe("every call the page makes sends the contract's keys in the contract's order", () => {
  let calls: BridgeCall[];
  beforeEach(() => {
    calls = stubBridge((cmd) => (cmd === "plugin:updater|check" ? { version: "9", notes: "" } : null));
  });
  afterEach(() => vi.unstubAllGlobals());

  function expectAsContract(): void {
    expect(calls.length).toBeGreaterThan(0);
    for (const { cmd, args } of calls) {
      const command = COMMANDS[cmd as CommandName];
      expect(command, cmd).toBeDefined();
      const keys = Object.keys(args);
      // Optional keys may be left out; those sent keep their order.
      expect(command.args.filter((k) => keys.includes(k)), cmd).toEqual(keys);
      const required = contract.commands[cmd]!.args.filter(([, t]) => !t.endsWith("?")).map(([k]) => k);
      for (const key of required) expect(keys, cmd).toContain(key);
    }
  }

  it.each(Object.keys(ipc).filter((m) => m !== "on"))("ipc.%s", async (member) => {
    const call = ipc[member as keyof typeof ipc] as (...a: unknown[]) => Promise<unknown>;
    await call("x", "x", "x", "x", "x");
    expectAsContract();
  });

  it.each<[string, () => Promise<unknown>]>([
    ["setWindowTitle", () => platform.setWindowTitle("t")],
    ["focusWindow", () => platform.focusWindow()],
    ["unminimizeWindow", () => platform.unminimizeWindow()],
    ["chooseFolder", () => platform.chooseFolder("t")],
    ["openUrl", () => platform.openUrl("https://x.invalid/")],
    ["readPrimary", () => platform.readPrimary()],
    ["watchScreenReader", () => platform.watchScreenReader(() => {})],
    ["relaunch", () => platform.relaunch()],
    ["checkForUpdate", async () => (await platform.checkForUpdate())?.downloadAndInstall()],
    ["autostart", () => Promise.all([platform.autostart.enable(), platform.autostart.disable(), platform.autostart.isEnabled()])],
    ["ipc.on", () => ipc.on("pty:data", () => {})],
  ])("%s", async (_name, call) => {
    await call();
    expectAsContract();
  });
});
