// Terminals drawn with WebGL in a real browser: a wall with more tiles than the contexts a
// page keeps live draws every tile, a lost context leaves the tile on the DOM with nothing
// lost, an ended tile gives its context back, and where WebGL cannot start the DOM draws.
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

const CAP = 12; // WEBGL_TERMINALS
const TILES = 20;
const CYAN = "\x1b[48;2;0;250;250m      \x1b[0m";
const ids = Array.from({ length: TILES }, (_, i) => `0000000${i.toString(16)}-aaaa-4000-8000-000000000000`);

async function wall(t) {
  const p = await openPage(browser, bundle.url);
  t.after(async () => {
    assert.deepEqual(p.errors, []);
    await p.close();
  });
  const page = p.page;
  // Small tiles, so that the whole wall is in view and every terminal draws.
  await page.addStyleTag({ content: "#wall { grid-template-columns: repeat(5, 300px) !important; } .tile { height: 170px !important; }" });
  await page.evaluate(async (ids) => {
    stand.replies.term_renderer = { value: "webgl" };
    for (const id of ids) await mount({ id, isShell: true, name: id.slice(0, 8) });
  }, ids);
  return page;
}

const drawn = (page) =>
  page.evaluate(() => stand.events.filter((e) => / drawn with /.test(e)).map((e) => e.replace(/^log tile /, "")));
const webglCanvases = (page, id) =>
  page.evaluate((id) => {
    const lost = [...tile(id).el.querySelectorAll("canvas")].map((c) => c.getContext("webgl2")).filter(Boolean);
    return lost.filter((gl) => !gl.isContextLost()).length;
  }, id);

// The tiles, by index, that show the cyan block on screen.
async function showingCyan(page) {
  const shot = (await page.screenshot()).toString("base64");
  return page.evaluate(
    async ([shot, ids]) => {
      const img = new Image();
      img.src = `data:image/png;base64,${shot}`;
      await img.decode();
      const c = document.createElement("canvas");
      [c.width, c.height] = [img.width, img.height];
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      const px = g.getImageData(0, 0, c.width, c.height).data;
      const out = [];
      ids.forEach((id, i) => {
        const r = tile(id).el.querySelector(".tile-body").getBoundingClientRect();
        let n = 0;
        for (let y = Math.floor(r.top); y < r.bottom; y++)
          for (let x = Math.floor(r.left); x < r.right; x++) {
            const k = 4 * (y * c.width + x);
            if (px[k] < 40 && px[k + 1] > 220 && px[k + 2] > 220) n++;
          }
        if (n >= 100) out.push(i);
      });
      return out;
    },
    [shot, ids],
  );
}

async function writeAll(page, text) {
  await page.evaluate(
    async ([ids, text]) => {
      for (const id of ids) tile(id).data(text);
      await Promise.all(ids.map((id) => flush(id)));
    },
    [ids, text],
  );
}

async function until(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test("a wall with more tiles than the page keeps WebGL contexts draws every tile", async (t) => {
  const page = await wall(t);
  const lines = await drawn(page);
  assert.deepEqual(
    lines,
    ids.map((id, i) =>
      i < CAP ? `${id.slice(0, 8)} drawn with WebGL` : `${id.slice(0, 8)} drawn with DOM: ${CAP} terminals already draw with WebGL`,
    ),
  );
  for (const [i, id] of ids.entries()) assert.equal(await webglCanvases(page, id), i < CAP ? 1 : 0, `tile ${i}`);
  await writeAll(page, `ready ${CYAN}\r\n`);
  const all = ids.map((_, i) => i);
  assert.deepEqual(await until(async () => ((await showingCyan(page)).length === TILES ? showingCyan(page) : null), "every tile's block"), all);
});

test("a tile whose context is lost goes on with the DOM, its text and its input intact, and an ended tile gives its context back", async (t) => {
  const page = await wall(t);
  await writeAll(page, "before the loss\r\n");
  const first = ids[0];
  await page.evaluate((id) => {
    for (const c of tile(id).el.querySelectorAll("canvas")) c.getContext("webgl2")?.getExtension("WEBGL_lose_context")?.loseContext();
  }, first);
  // The renderer waits a while for the context to come back before it gives up on it.
  await until(async () => (await drawn(page)).includes(`${first.slice(0, 8)} drawn with DOM: its WebGL context was lost`), "the fallback");
  await page.evaluate((id) => tile(id).data(`after ${"\x1b[48;2;0;250;250m      \x1b[0m"}\r\n`), first);
  const rows = await until(
    () =>
      page.evaluate((id) => {
        const text = tile(id).el.querySelector(".xterm-rows")?.textContent ?? "";
        return text.includes("before the loss") && text.includes("after") && text;
      }, first),
    "the tile's text drawn by the DOM",
  );
  assert.ok(rows.includes("before the loss"));
  assert.ok((await showingCyan(page)).includes(0), "the tile draws again");
  await page.evaluate((id) => {
    stand.calls.length = 0;
    tile(id).term.input("typed", true);
  }, first);
  const writes = await page.evaluate(() => stand.calls.filter((c) => c.cmd === "pty_write").map((c) => c.args));
  assert.equal(writes.map((a) => a.data).join(""), "typed");

  // Two contexts are free now (the lost one and an ended tile's): the next two tiles take them.
  await page.evaluate(async (id) => {
    tile(id).kill();
    await mount({ id: "new-1", isShell: true, name: "new-1" });
    await mount({ id: "new-2", isShell: true, name: "new-2" });
    await mount({ id: "new-3", isShell: true, name: "new-3" });
  }, ids[1]);
  const late = (await drawn(page)).filter((l) => l.startsWith("new-"));
  assert.deepEqual(late, [
    "new-1 drawn with WebGL",
    "new-2 drawn with WebGL",
    `new-3 drawn with DOM: ${CAP} terminals already draw with WebGL`,
  ]);
});

test("where WebGL cannot start, the tile draws with the DOM", async (t) => {
  const p = await openPage(browser, bundle.url);
  t.after(async () => {
    assert.deepEqual(p.errors, []);
    await p.close();
  });
  const page = p.page;
  const text = await page.evaluate(async () => {
    const plain = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      return kind === "webgl2" ? null : plain.call(this, kind, ...rest);
    };
    stand.replies.term_renderer = { value: "webgl" };
    const id = await mount({ id: "nogl", isShell: true, name: "nogl" });
    tile(id).data("still drawn\r\n");
    await flush(id);
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return tile(id).el.querySelector(".xterm-rows")?.textContent ?? "";
  });
  assert.ok(text.includes("still drawn"), text);
  const lines = await drawn(page);
  assert.equal(lines.length, 1);
  assert.match(lines[0], /^nogl drawn with DOM: WebGL did not start \(.+\)$/);
});
