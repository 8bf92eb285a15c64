// Shared by the tile's browser tests and its benchmark: bundles the test page into a
// temporary folder and opens it in Debian's Chromium.
import { build } from "esbuild";
import { chromium } from "playwright-core";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const PAGE = `<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="xterm.css">
<style>
  [hidden] { display: none !important; }
  body { margin: 0; font: 13px sans-serif; }
  #wall { display: grid; grid-template-columns: 800px 800px; gap: 10px; }
  .tile { display: flex; flex-direction: column; height: 420px; overflow: hidden; position: relative; }
  .tile-head { height: 36px; display: flex; gap: 8px; align-items: center; }
  .tile-body { flex: 1; min-height: 0; position: relative; }
  .tile-veil, .tile-dead { position: absolute; inset: 0; }
  .tile-veil { z-index: 2; background: #101112; }
  .tile-dead { z-index: 3; }
  .term-mount { padding-bottom: 8px; }
  .tile-body .xterm { height: 100%; }
</style></head>
<body><main id="wall"></main><script src="page.js"></script></body></html>`;

export async function bundlePage(entry = join(root, "tests/e2e/tile_page.ts"), { minify = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "tile-page-"));
  await build({
    entryPoints: [entry],
    outfile: join(dir, "page.js"),
    bundle: true,
    format: "iife",
    target: "es2022",
    minify,
    logLevel: "warning",
  });
  copyFileSync(join(root, "node_modules/@xterm/xterm/css/xterm.css"), join(dir, "xterm.css"));
  writeFileSync(join(dir, "index.html"), PAGE);
  return { dir, url: pathToFileURL(join(dir, "index.html")).href, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

export async function launch() {
  return chromium.launch({ executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium", args: ["--no-sandbox"] });
}

// A browser that says it runs on Windows, for what only that platform does.
export const WINDOWS_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// A fresh page on the bundled test page; errors in the page fail the test that made them.
export async function openPage(browser, url, { clock = false, userAgent = undefined } = {}) {
  const context = await browser.newContext({ viewport: { width: 1700, height: 1000 }, ...(userAgent ? { userAgent } : {}) });
  if (clock) await context.clock.install({ time: 0 });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  // from here on time moves only when the test says so
  if (clock) await page.clock.pauseAt(1000);
  return { page, errors, close: () => context.close() };
}
