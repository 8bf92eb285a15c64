// Socket tick cost: building the wall state, its change hash and sealing it, for 30 tiles
// whose terminals hold full 4,000-line scrollback buffers, in the built page in Debian's
// Chromium. Each round forces one socket tick (`fastTick` with a listening phone stood in)
// and times it; the state build and hash alone are timed as well.
//
//   node bench/remote_state_bench.mjs [rounds]
import { bundle, cleanup, launch, openPage, savedShellTile, serve, SHELL_TILE_HOST, until } from "../tests/e2e/lib/page.mjs";

const TILES = 30;
const LINES = 4000;
const rounds = Number(process.argv[2] ?? 60);

const saved = (i) => savedShellTile({ tileId: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`, cwd: `/work/project-${i}`, name: `p${i}`, wall: i % 3 === 0 ? "B" : "", order: i });

const dir = await bundle();
const server = await serve(dir);
const browser = await launch();
try {
  const t = await openPage(browser, server.url, {
    viewport: { width: 1920, height: 1080 },
    host: {
      state_get: { openTiles: Array.from({ length: TILES }, (_, i) => saved(i)), walls: ["B"], currentWall: "", remoteKey: Buffer.alloc(32, 5).toString("base64") },
      ...SHELL_TILE_HOST,
    },
  });
  const { page } = t;
  await until(() => page.evaluate((n) => window.zelk?.tiles?.length === n, TILES), "the tiles", 60000);
  await page.evaluate(async (lines) => {
    const app = window.zelk;
    // A listening phone, without a network: the broadcast goes nowhere.
    app.remote.link.disconnect();
    app.remote.link = { joined: true, phones: 1, broadcast: async () => {}, connect() {}, disconnect() {} };
    await Promise.all(
      app.tiles.map(
        (tile, n) =>
          new Promise((ok) => {
            const cols = Math.max(10, tile.term.cols - 1);
            let text = "";
            for (let i = 0; i < lines + tile.term.rows; i++) {
              const head = `${n}:${i} $ build step ${i} `;
              text += (head + "x".repeat(cols)).slice(0, cols) + "\r\n";
            }
            tile.term.write(text, ok);
          }),
      ),
    );
  }, LINES);
  const r = await page.evaluate(async (rounds) => {
    const app = window.zelk;
    const tick = [];
    const build = [];
    let size = 0;
    for (let i = 0; i < rounds; i++) {
      app.remote.fastDirty = true;
      const a = performance.now();
      await app.remote.fastTick();
      tick.push(performance.now() - a);
      const b = performance.now();
      const s = app.remote.wallState();
      app.remote.hash(s);
      build.push(performance.now() - b);
      size = JSON.stringify(s).length;
    }
    const lens = app.tiles.map((t) => t.term.buffer.active.length);
    return { tick, build, size, lens, seq: app.remote.seq };
  }, rounds);
  const stats = (xs) => {
    const s = [...xs].sort((a, b) => a - b);
    const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
    return `median ${q(0.5).toFixed(2)} ms, p90 ${q(0.9).toFixed(2)} ms, best ${s[0].toFixed(2)} ms`;
  };
  console.log(`tiles ${TILES}, buffer lines ${Math.min(...r.lens)}..${Math.max(...r.lens)}, state ${(r.size / 1024).toFixed(0)} KiB, rounds ${rounds} (sends ${r.seq})`);
  console.log(`socket tick (state + hash + seal):  ${stats(r.tick)}`);
  console.log(`state + hash alone:                 ${stats(r.build)}`);
  await t.close();
} finally {
  await browser.close();
  await server.close();
  cleanup(dir);
}
