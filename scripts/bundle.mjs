// Bundles the interface into the files the host embeds: index.html, app.css, mark.svg,
// xterm.css, app.js (one classic script) and the libraries app.js loads on first use
// (term.js, qr.js, realtime.js, webgl.js: module scripts beside it).
import { build } from "esbuild";
import { staleContract } from "./contract.mjs";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
// The page is built only against the contract the host is built against.
if (staleContract() !== null) {
  console.error("src/renderer/contract.ts is not what src/contract.json gives: run node scripts/contract.mjs");
  process.exit(1);
}
const out = resolve(process.argv[2] ?? join(root, "build", "ui"));
mkdirSync(out, { recursive: true });

// Settings of the build that the page needs (the build passes them in the environment);
// the placeholders match the build's own defaults.
const settings = {
  ZELKWALL_CLAUDE_INSTALL_SH: "https://claude.ai/install.sh",
  ZELKWALL_CLAUDE_INSTALL_PS1: "https://claude.ai/install.ps1",
  ZELKWALL_API_BASE: "https://api.zelkwall.invalid",
  ZELKWALL_PAIR_BASE: "https://zelkwall.invalid",
  ZELKWALL_REALTIME_URL: "wss://realtime.zelkwall.invalid/realtime/v1",
  ZELKWALL_REALTIME_KEY: "public-anon-key",
  ZELKWALL_LOGIN_HOST: "claude.ai",
};
const define = Object.fromEntries(
  Object.entries(settings).map(([name, fallback]) => [name, JSON.stringify(process.env[name] || fallback)]),
);

// src/renderer/lazy/NAME.ts becomes NAME.js; app.js imports it at run time.
const lazy = ["term", "qr", "realtime", "webgl"];
const lazyDir = join(root, "src/renderer/lazy");
const loadLater = {
  name: "load-later",
  setup(b) {
    b.onResolve({ filter: new RegExp(`^\\./(${lazy.join("|")})$`) }, (args) => {
      if (args.kind !== "dynamic-import" || args.resolveDir !== lazyDir) return undefined;
      return { path: `${args.path}.js`, external: true };
    });
  },
};

// The page ships only its own sources and packages: test support under tests/ never.
const tests = join(root, "tests") + sep;
function shipsNoTests({ metafile }) {
  const taken = Object.keys(metafile.inputs).filter((p) => resolve(p).startsWith(tests));
  if (taken.length > 0) throw new Error(`the page bundle would take in test support: ${taken.join(", ")}`);
}

const lazyBuild = await build({
  entryPoints: lazy.map((name) => ({ in: join(lazyDir, `${name}.ts`), out: name })),
  outdir: out,
  bundle: true,
  format: "esm",
  target: "es2022",
  minify: true,
  legalComments: "none",
  metafile: true,
  logLevel: "warning",
});
shipsNoTests(lazyBuild);

const appBuild = await build({
  entryPoints: [join(root, "src/renderer/main.ts")],
  outfile: join(out, "app.js"),
  bundle: true,
  format: "iife",
  target: "es2022",
  minify: true,
  legalComments: "none",
  define,
  plugins: [loadLater],
  metafile: true,
  logLevel: "warning",
});
shipsNoTests(appBuild);

for (const name of ["index.html", "app.css", "mark.svg"]) {
  copyFileSync(join(root, "src/renderer", name), join(out, name));
}
copyFileSync(join(root, "node_modules/@xterm/xterm/css/xterm.css"), join(out, "xterm.css"));
