// A long replay of output leaves the page's objects where they were: the tiles keep no
// element, listener or script object per event past its use (the built tile in Chromium,
// counted after a collection).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { bundlePage, launch, openPage } from "./tile_harness.mjs";

let bundle, browser;
before(async () => {
  bundle = await bundlePage();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  bundle?.remove();
});

// A fresh page for the test; errors in it fail the test.
async function pageFor(t) {
  const p = await openPage(browser, bundle.url);
  t.after(async () => {
    assert.deepEqual(p.errors, []);
    await p.close();
  });
  return p;
}

const IDS = ["0123abcd-1111-2222-3333-444455556666", "89abcdef-1111-2222-3333-444455556666"];

// Coloured lines that scroll, as a busy session prints them, and a status line.
function replay(page, id, chunks, from) {
  return page.evaluate(
    async ([id, chunks, from]) => {
      const t = tile(id);
      for (let i = from; i < from + chunks; i++) {
        let s = "";
        for (let k = 0; k < 3; k++) s += `\x1b[38;5;${16 + ((i * 7 + k) % 216)}mbuild\x1b[0m \x1b[1;38;2;${i % 256};90;${k * 80}mwarning:\x1b[22;39m line ${i}.${k}\r\n`;
        t.data(s + `\x1b[7m status ${i} \x1b[27m\r\n`);
        if (i % 200 === 0) await new Promise((r) => requestAnimationFrame(() => r()));
      }
      await flush(id);
    },
    [id, chunks, from],
  );
}

// Background tiles draw a little later than they parse: wait until every screen shows the last line.
async function drawn(page, last) {
  await page.waitForFunction(
    (last) => [...document.querySelectorAll(".xterm-rows")].every((rows) => rows.textContent.includes(`line ${last}.2`)),
    last,
    { timeout: 10_000 },
  );
}

async function counts(page, cdp) {
  // Twice: what a collection lets go of can hold more that the next one frees.
  await cdp.send("HeapProfiler.collectGarbage");
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  await cdp.send("HeapProfiler.collectGarbage");
  const dom = await cdp.send("Memory.getDOMCounters");
  const heap = await cdp.send("Runtime.getHeapUsage");
  return { nodes: dom.nodes, listeners: dom.jsEventListeners, heapMiB: heap.usedSize / 2 ** 20 };
}

test("a long replay of output leaves the page's object counts where they were", async (t) => {
  const { page } = await pageFor(t);
  const cdp = await page.context().newCDPSession(page);
  for (const id of IDS) await page.evaluate((id) => mount({ id, isShell: true, name: "api" }), id);
  // Past the scrollback of 4000 lines first, so the buffers are full when counting starts.
  for (const id of IDS) await replay(page, id, 1500, 0);
  await drawn(page, 1499);
  const start = await counts(page, cdp);
  for (const id of IDS) await replay(page, id, 6000, 1500);
  await drawn(page, 7499);
  const end = await counts(page, cdp);
  assert.ok(Math.abs(end.nodes - start.nodes) <= 50, `elements: ${start.nodes} -> ${end.nodes}`);
  assert.equal(end.listeners, start.listeners, "listeners");
  assert.ok(end.heapMiB - start.heapMiB < 1, `script heap: ${start.heapMiB.toFixed(1)} -> ${end.heapMiB.toFixed(1)} MiB`);
});

test("redrawn rows are built from the elements they let go of", async (t) => {
  const { page } = await pageFor(t);
  const [id] = IDS;
  await page.evaluate((id) => mount({ id, isShell: true, name: "api" }), id);
  await replay(page, id, 300, 0);
  await drawn(page, 299);
  await page.evaluate(() => (window.drawnBefore = new Set(document.querySelectorAll(".xterm-rows span"))));
  await replay(page, id, 600, 300);
  await drawn(page, 899);
  const { shown, kept } = await page.evaluate(() => {
    const spans = [...document.querySelectorAll(".xterm-rows span")];
    return {
      shown: spans.length,
      kept: spans.filter((s) => window.drawnBefore.has(s)).length,
    };
  });
  // The screen moved on by hundreds of redraws to the last lines, drawn in the elements
  // that were on it before.
  assert.ok(shown > 50, `${shown} spans`);
  assert.ok(kept > shown / 2, `${kept} of ${shown} spans were on the screen before`);
});

test("rows kept from the screen before show what the library draws, with real layout", async (t) => {
  const { page } = await pageFor(t);
  await page.evaluate(() => {
    const make = (keep, top) => {
      const el = document.createElement("div");
      el.style.cssText = `position:fixed;left:0;top:${top}px;width:700px;height:260px`;
      document.body.append(el);
      const term = new window.Terminal({ cols: 60, rows: 12, scrollback: 100 });
      term.open(el);
      if (keep && !window.recycleRows(term)) throw new Error("rows not kept");
      return { term, el, write: (s) => new Promise((r) => term.write(s, r)) };
    };
    window.pair = [make(false, 0), make(true, 300)];
    window.frames2 = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
    window.screens = () => window.pair.map((x) => x.el.querySelector(".xterm-rows").innerHTML);
  });
  const lines = (n) => {
    let s = "";
    for (let i = 0; i < n; i++) s += `\x1b[3${i % 8}m${i}\x1b[0m \x1b[38;2;250;240;${i}mpale\x1b[0m 漢字 e\u0301 ${"x".repeat(i % 20)}\r\n`;
    return s;
  };
  const steps = [
    ["a full screen", `both:${lines(20)}$ `],
    ["three lines more", "both:one\r\ntwo\r\nthree\r\n$ "],
    ["a line changed in place", "both:\x1b7\x1b[3;1H\x1b[1;31mchanged\x1b[0m\x1b8"],
    ["light theme, contrast 4.5", "eval:x.term.options.theme = { background: '#fdfdfd', foreground: '#333333' }; x.term.options.minimumContrastRatio = 4.5"],
    ["a larger font", "eval:x.term.options.fontSize = 17"],
    ["a selection", "eval:x.term.select(3, 4, 50)"],
    ["no selection, scrolled", "eval:x.term.clearSelection(); return x.write('four\\r\\nfive\\r\\n')"],
    ["scrolled back and forth", "eval:x.term.scrollLines(-6); x.term.scrollLines(3)"],
    ["at the bottom", "eval:x.term.scrollToBottom()"],
    ["resized", "eval:x.term.resize(50, 10)"],
    ["a link", "both:\r\n\x1b]8;;https://example.com/a\x07a link\x1b]8;;\x07\r\n$ "],
  ];
  for (const [what, step] of steps) {
    await page.evaluate(async (step) => {
      for (const x of window.pair) {
        if (step.startsWith("both:")) await x.write(step.slice(5));
        else await new Function("x", step.slice(5))(x);
      }
      await window.frames2();
      await window.frames2();
    }, step);
    const [plain, kept] = await page.evaluate(() => window.screens());
    assert.equal(kept, plain, what);
  }
  // A link's underline is drawn into the rows under the pointer, outside the renderer's
  // redraws; output that scrolls while it shows draws those rows again without it.
  const hovered = [];
  const scrolled = [];
  for (const i of [0, 1]) {
    const box = await page.evaluate((i) => {
      const rows = window.pair[i].el.querySelector(".xterm-rows").children;
      const row = [...rows].findIndex((r) => r.textContent.includes("a\u00a0link") || r.textContent.includes("a link"));
      const r = rows[row].getBoundingClientRect();
      return { x: r.left + 20, y: r.top + r.height / 2 };
    }, i);
    await page.mouse.move(box.x, box.y, { steps: 3 });
    await page.evaluate(() => window.frames2());
    hovered.push((await page.evaluate(() => window.screens()))[i]);
    await page.evaluate(async (i) => {
      await window.pair[i].write("more\r\n$ ");
      await window.frames2();
    }, i);
    scrolled.push((await page.evaluate(() => window.screens()))[i]);
  }
  assert.ok(hovered[0].includes("xterm-underline"), "the plain view underlines the link");
  assert.equal(hovered[1], hovered[0], "hovered link");
  assert.equal(scrolled[1], scrolled[0], "scrolled under the pointer");
  await page.mouse.move(690, 590);
  await page.evaluate(() => window.frames2());
  const [plain, kept] = await page.evaluate(() => window.screens());
  assert.equal(kept, plain, "after the link");
});
