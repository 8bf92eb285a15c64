// Harness for tests of the built page in Debian's Chromium (playwright-core, never a
// downloaded browser). The page's five files are bundled afresh into a temporary folder
// and served from a loopback HTTP server with a content-security policy that admits
// no inline script, as the shell's scheme does. A fake host stands in for the shell:
// `window.__zelkwall` is defined before the page's scripts run and answers commands
// from a table the test gives; every call is recorded in order.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, existsSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";
import { chromium } from "playwright-core";
import { after, before } from "node:test";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../../..");
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".css": "text/css",
  ".js": "text/javascript",
  ".svg": "image/svg+xml",
};
export const CSP = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

/** Bundles the page into a new folder; `extra` maps an output name to an entry module. */
export async function bundle(extra = {}) {
  const dir = mkdtempSync(join(tmpdir(), "zelk-page-"));
  execFileSync(process.execPath, [join(root, "scripts/bundle.mjs"), dir], { stdio: "inherit" });
  for (const [name, entry] of Object.entries(extra)) {
    await build({ entryPoints: [join(root, entry)], outfile: join(dir, name), bundle: true, format: "iife", target: "es2022", logLevel: "warning" });
  }
  return dir;
}

/** Serves `dir` on 127.0.0.1; `scripts` maps a path such as "/app.js" to another file of `dir`. */
export async function serve(dir, scripts = {}) {
  const server = createServer((req, res) => {
    let path = decodeURIComponent(new URL(req.url ?? "/", "http://x").pathname);
    if (path === "/") path = "/index.html";
    path = scripts[path] ?? path;
    let file = join(dir, path);
    // As the shell's asset table does: a path that names no file serves the page.
    if (!file.startsWith(dir + "/") || !existsSync(file)) file = join(dir, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Content-Security-Policy": CSP });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}/`, close: () => new Promise((ok) => server.close(ok)) };
}

export function launch() {
  return chromium.launch({ executablePath: "/usr/bin/chromium" });
}

// Runs in the page before its scripts: the stand-in shell.
function fakeHost(answers) {
  const calls = [];
  const reply = (cmd, args) => {
    calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    if (cmd === "plugin:event|listen") return Promise.resolve(null);
    if (!Object.hasOwn(answers, cmd)) return Promise.reject(`command ${cmd} not found`);
    const a = answers[cmd];
    if (a && typeof a === "object" && Object.hasOwn(a, "$error")) return Promise.reject(a.$error);
    if (a && typeof a === "object" && Object.hasOwn(a, "$never")) return new Promise(() => {});
    return Promise.resolve(JSON.parse(JSON.stringify(a)));
  };
  window.__calls = calls;
  window.__zelkwall = { invoke: reply };
}

/** Answers of a plain start: no saved tiles, no launch folders, an ordinary location. */
export const HOST = {
  state_get: {},
  state_set: null,
  log_line: null,
  home_dir: "/home/user",
  app_version: "1.0.8",
  hook_port: 7790,
  exe_location: { path: "/opt/zelkwall/zelkwall", warn: false },
  launch_open: [[], []],
  "plugin:autostart|enable": null,
  "plugin:updater|check": null,
};

/**
 * Opens the page in a new browser context. `host` overrides answers of HOST ({$error: text}
 * rejects, {$never: true} never answers). Returns the page and a reader of the host calls.
 */
export async function openPage(browser, url, { host = {}, viewport = { width: 1200, height: 800 }, colorScheme = "dark" } = {}) {
  const context = await browser.newContext({ viewport, colorScheme });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  await page.addInitScript(fakeHost, { ...HOST, ...host });
  await page.goto(url);
  return {
    page,
    errors,
    calls: () => page.evaluate(() => window.__calls),
    close: () => context.close(),
  };
}

/** Waits until `fn` returns a truthy value (polling; generous bound). */
export async function until(fn, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

export function cleanup(dir) {
  rmSync(dir, { recursive: true, force: true });
}

/**
 * The built page for one test file: bundled, served and a browser launched before its
 * tests, all let go after them. The fields are set once the file's `before` has run.
 */
export function builtPage() {
  const built = { dir: "", server: null, browser: null };
  before(async () => {
    built.dir = await bundle();
    built.server = await serve(built.dir);
    built.browser = await launch();
  });
  after(async () => {
    await built.browser?.close();
    await built.server?.close();
    cleanup(built.dir);
  });
  return built;
}

/** A shell tile as the state record keeps it among the open tiles. */
export function savedShellTile({ tileId, cwd, name, wall = "", order }) {
  return {
    tileId,
    cwd,
    name: `${name} (shell)`,
    isShell: true,
    sessionId: null,
    wall,
    order,
    title: `tile ${order}`,
    userNamed: false,
    lastPrompt: null,
  };
}

/** Host answers that let shell tiles be restored, started and drawn. */
export const SHELL_TILE_HOST = {
  run_shell: { code: 0, out: "ok\n", timed_out: false },
  hook_tiles: null,
  pty_spawn: null,
  pty_resize: null,
  pty_write: null,
  pty_kill: null,
  which: "/bin/bash",
  "plugin:window|set_title": null,
};
