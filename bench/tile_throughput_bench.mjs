// Terminal throughput in the page: 64 MiB of mixed text and colour sequences written to
// one Claude tile through `data` (screen status reading on), against a bare xterm.js view
// of the same size and options, in the same Chromium. Prints both rates and their ratio.
//   node bench/tile_throughput_bench.mjs [MiB] [rounds]
import { bundlePage, launch, openPage } from "../tests/e2e/tile_harness.mjs";

const MIB = Number(process.argv[2] ?? 64);
const ROUNDS = Number(process.argv[3] ?? 5);
const CHUNK = 16 * 1024;

const bundle = await bundlePage();
const browser = await launch();
try {
  const { page, errors } = await openPage(browser, bundle.url);
  await page.evaluate(() => mount({ id: "bench-tile", cwd: "/work/bench", name: "bench" }));
  const result = await page.evaluate(
    async ({ MIB, ROUNDS, CHUNK }) => {
      // About 1 MiB of output like a busy session's: colours, bold, truecolor, plain runs.
      const words = ["build", "src/main.ts", "ok", "warning:", "error", "test", "passed", "12.5ms", "\u2713", "\u2500\u2500\u2500"];
      let pattern = "";
      for (let i = 0; pattern.length < 1 << 20; i++) {
        const w = words[i % words.length];
        if (i % 7 === 0) pattern += `\x1b[38;5;${i % 256}m${w}\x1b[0m `;
        else if (i % 11 === 0) pattern += `\x1b[1;38;2;${i % 255};${(i * 7) % 255};${(i * 13) % 255}m${w}\x1b[22;39m `;
        else pattern += w + " ";
        if (i % 12 === 11) pattern += "\r\n";
      }
      const chunks = [];
      for (let at = 0; at < pattern.length; at += CHUNK) chunks.push(pattern.slice(at, at + CHUNK));
      const perPass = chunks.reduce((n, c) => n + c.length, 0);
      const passes = Math.ceil((MIB * 1024 * 1024) / perPass);

      const t = tile("bench-tile");
      const box = document.createElement("div");
      box.style.cssText = `width:${t.dom.mount.clientWidth}px;height:${t.dom.mount.clientHeight}px`;
      document.body.append(box);
      const bare = new Terminal({ ...t.term.options, theme: { ...t.term.options.theme } });
      bare.open(box);
      bare.resize(t.term.cols, t.term.rows);

      const drained = (term) => new Promise((r) => term.write("", r));
      async function run(write, term) {
        await drained(term);
        const t0 = performance.now();
        // 1 MiB at a time: the view drops data when too much waits unparsed
        for (let p = 0; p < passes; p++) {
          for (const c of chunks) write(c);
          await drained(term);
        }
        return performance.now() - t0;
      }
      const bytes = passes * perPass;
      const bareMs = [];
      const tileMs = [];
      for (let r = 0; r < ROUNDS; r++) {
        bareMs.push(await run((c) => bare.write(c), bare));
        tileMs.push(await run((c) => t.data(c), t.term));
      }
      // The tile's own share alone: what `data` adds to the view's write, on the same output.
      const a0 = performance.now();
      for (let p = 0; p < passes; p++) for (const c of chunks) t.absorb(c);
      const ownMs = performance.now() - a0;
      return { bytes, bareMs, tileMs, ownMs, status: t.status, booted: t.booted };
    },
    { MIB, ROUNDS, CHUNK },
  );
  if (errors.length) throw new Error(errors.join("\n"));
  const rate = (ms) => ((result.bytes / (1024 * 1024)) / (ms / 1000)).toFixed(1);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const best = (xs) => Math.min(...xs);
  const list = (xs) => xs.map((m) => m.toFixed(0)).join(", ");
  console.log(`written: ${(result.bytes / (1024 * 1024)).toFixed(1)} MiB in ${CHUNK / 1024} KiB chunks, ${ROUNDS} rounds each, interleaved`);
  console.log(`bare xterm.js view: best ${rate(best(result.bareMs))} MiB/s, median ${rate(median(result.bareMs))} MiB/s  (${list(result.bareMs)} ms)`);
  console.log(`tile through data:  best ${rate(best(result.tileMs))} MiB/s, median ${rate(median(result.tileMs))} MiB/s  (${list(result.tileMs)} ms)`);
  console.log(`ratio tile/bare: best ${(best(result.bareMs) / best(result.tileMs)).toFixed(3)}, median ${(median(result.bareMs) / median(result.tileMs)).toFixed(3)}`);
  console.log(`the tile's own reading of the same output: ${result.ownMs.toFixed(0)} ms (${((100 * result.ownMs) / median(result.bareMs)).toFixed(1)}% of the bare view's time)`);
  console.log(`tile after the run: booted ${result.booted}, status ${result.status}`);
} finally {
  await browser.close();
  bundle.remove();
}
