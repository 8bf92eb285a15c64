// What the page's scripts allocate while a wall prints as the long memory run does
// (bench/wall_output.py): TILES (12) shell tiles, their scrollback full, each given three
// coloured lines and a status line every half second for SECS (20) seconds, in Chromium
// with the sampling heap profiler. Prints the MiB allocated and the call paths that
// allocated most; garbage the collector must take away, so the less the better.
//   node bench/tile_alloc_bench.mjs
import { bundlePage, launch, openPage } from "../tests/e2e/tile_harness.mjs";

const TILES = Number(process.env.TILES ?? 12);
const SECS = Number(process.env.SECS ?? 20);
const FILL = 4500;

const bundle = await bundlePage(undefined, { minify: false });
const browser = await launch();
try {
  const { page, errors } = await openPage(browser, bundle.url);
  const ids = Array.from({ length: TILES }, (_, i) => `0123abcd-1111-2222-3333-4444556666${String(i).padStart(2, "0")}`);
  for (const id of ids) await page.evaluate((id) => mount({ id, isShell: true, name: "api" }), id);
  await page.evaluate(
    ([ids, fill]) => {
      window.lineOf = (n) => {
        const parts = [];
        for (let k = 0; k < 10; k++) {
          const c = 16 + ((n * 7 + k * 13) % 216);
          if (k % 3 === 0) parts.push(`\x1b[38;5;${c}mbuild\x1b[0m`);
          else if (k % 3 === 1) parts.push(`\x1b[1;38;2;${(n * 3) % 256};${(k * 40) % 256};${(n + k) % 256}mwarning:\x1b[22;39m`);
          else parts.push("ok");
        }
        return parts.join(" ") + ` ${n}\r\n`;
      };
      for (const id of ids) {
        let s = "";
        for (let i = 0; i < fill; i++) s += window.lineOf(i);
        tile(id).data(s);
      }
    },
    [ids, FILL],
  );
  // Every screen shows the end of its scrollback's filling before counting starts.
  await page.waitForFunction(
    (last) => [...document.querySelectorAll(".xterm-rows")].every((r) => r.textContent.includes(` ${last}`)),
    FILL - 1,
    { timeout: 180_000, polling: 500 },
  );
  await page.waitForTimeout(2000);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("HeapProfiler.enable");
  await cdp.send("HeapProfiler.collectGarbage");
  await cdp.send("HeapProfiler.startSampling", {
    samplingInterval: 1024,
    includeObjectsCollectedByMajorGC: true,
    includeObjectsCollectedByMinorGC: true,
  });
  await page.evaluate(
    async ([ids, secs, fill]) => {
      let n = fill;
      const until = performance.now() + secs * 1000;
      while (performance.now() < until) {
        const status = `\x1b[7m status ${n / 3} 12:00:00 \x1b[27m\r\n`;
        for (const id of ids) tile(id).data(window.lineOf(n) + window.lineOf(n + 1) + window.lineOf(n + 2) + status);
        n += 3;
        await new Promise((r) => setTimeout(r, 500));
      }
    },
    [ids, SECS, FILL],
  );
  const { profile } = await cdp.send("HeapProfiler.stopSampling");
  const byPath = new Map();
  let total = 0;
  const walk = (node, stack) => {
    const f = node.callFrame;
    const at = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber + 1}`;
    const path = [at, ...stack].slice(0, 3);
    if (node.selfSize) {
      total += node.selfSize;
      const key = path.join(" < ");
      byPath.set(key, (byPath.get(key) ?? 0) + node.selfSize);
    }
    for (const child of node.children) walk(child, path);
  };
  walk(profile.head, []);
  console.log(`${TILES} tiles, ${SECS} s: ${(total / 2 ** 20).toFixed(1)} MiB allocated by the page's scripts`);
  for (const [path, bytes] of [...byPath].sort((a, b) => b[1] - a[1]).slice(0, 12))
    console.log(`  ${(bytes / 2 ** 20).toFixed(2).padStart(7)} MiB  ${path}`);
  if (errors.length) throw new Error(errors.join("\n"));
} finally {
  await browser.close();
  bundle.remove();
}
