// Bundles the interface into the five files the host embeds: index.html, app.css,
// mark.svg, xterm.css and app.js (one classic script).
import { build } from "esbuild";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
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

await build({
  entryPoints: [join(root, "src/renderer/main.ts")],
  outfile: join(out, "app.js"),
  bundle: true,
  format: "iife",
  target: "es2022",
  minify: true,
  legalComments: "none",
  define,
  logLevel: "warning",
});

for (const name of ["index.html", "app.css", "mark.svg"]) {
  copyFileSync(join(root, "src/renderer", name), join(out, name));
}
copyFileSync(join(root, "node_modules/@xterm/xterm/css/xterm.css"), join(out, "xterm.css"));
