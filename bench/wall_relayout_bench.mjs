// Time of one `relayout` with sixteen shell tiles on one tab: the built page in Debian's
// Chromium with the stand-in shell, real tiles with their terminal views. Also the time of
// a tab switch away and back (two relayouts with every tile hidden and shown again).
//   node bench/wall_relayout_bench.mjs        (TILES=N, ROUNDS=N to change them)
import { bundle, cleanup, launch, openPage, serve, until } from "../tests/e2e/lib/page.mjs";

const TILES = Number(process.env.TILES ?? 16);
const ROUNDS = Number(process.env.ROUNDS ?? 400);

const saved = (i) => ({
  tileId: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
  cwd: `/work/p${i}`,
  name: `p${i}`,
  isShell: true,
  sessionId: null,
  wall: "",
  order: i,
  title: `tile ${i}`,
  userNamed: false,
  lastPrompt: null,
});

const dir = await bundle();
const server = await serve(dir);
const browser = await launch();
try {
  const t = await openPage(browser, server.url, {
    viewport: { width: 1440, height: 900 },
    host: {
      state_get: { openTiles: Array.from({ length: TILES }, (_, i) => saved(i)), walls: ["Other"] },
      run_shell: { code: 0, out: "ok\n", timed_out: false },
      hook_tiles: null,
      pty_spawn: null,
      pty_resize: null,
      pty_write: null,
      which: "/bin/bash",
      "plugin:window|set_title": null,
    },
  });
  await until(async () => (await t.calls()).filter((c) => c.cmd === "pty_spawn").length === TILES, "every tile started", 60000);
  // Every terminal has some text on it, as a working wall would.
  await t.page.evaluate(() => {
    for (const tile of window.zelk.tiles) for (let i = 0; i < 30; i++) tile.data(`line ${i} of ${tile.id.slice(-2)} \u2014 some output\r\n`);
  });
  await t.page.waitForTimeout(500);
  const r = await t.page.evaluate((rounds) => {
    const app = window.zelk;
    const stats = (xs) => {
      const s = [...xs].sort((a, b) => a - b);
      const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))];
      return { median: at(0.5), p95: at(0.95), max: s[s.length - 1] };
    };
    const one = [];
    for (let i = 0; i < rounds; i++) {
      const t0 = performance.now();
      app.relayout();
      one.push(performance.now() - t0);
    }
    const forced = [];
    for (let i = 0; i < rounds / 4; i++) {
      const t0 = performance.now();
      app.relayout();
      // the style and layout the browser does for it before the next frame
      void document.getElementById("wall").offsetHeight;
      forced.push(performance.now() - t0);
    }
    const sw = [];
    for (let i = 0; i < rounds / 8; i++) {
      const t0 = performance.now();
      app.showWall("Other");
      void document.getElementById("wall").offsetHeight;
      app.showWall("");
      void document.getElementById("wall").offsetHeight;
      sw.push(performance.now() - t0);
    }
    return { tiles: app.visible().length, one: stats(one), forced: stats(forced), sw: stats(sw) };
  }, ROUNDS);
  const f = (s) => `median ${s.median.toFixed(3)} ms, p95 ${s.p95.toFixed(3)} ms, max ${s.max.toFixed(3)} ms`;
  console.log(`relayout with ${r.tiles} visible tiles (${ROUNDS} rounds; timer resolution ~0.1 ms)`);
  console.log(`  relayout alone:               ${f(r.one)}`);
  console.log(`  relayout + style and layout:  ${f(r.forced)}`);
  console.log(`  tab switch away and back:     ${f(r.sw)}`);
  await t.close();
} finally {
  await browser.close();
  await server.close();
  cleanup(dir);
}
