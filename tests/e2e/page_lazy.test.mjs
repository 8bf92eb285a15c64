// The built page loads its libraries beside app.js only when they are needed: the terminal
// library after the launch line (before any tile), the QR encoder and the realtime client
// not at all until the remote link is used. A restored tile draws with the library so loaded,
// and with the WebGL renderer, fetched beside it, where the host chose that.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { builtPage, openPage, savedShellTile, SHELL_TILE_HOST, until } from "./lib/page.mjs";

const built = builtPage();

// The page's own files that it fetched, by name.
const fetched = (t) =>
  t.page.evaluate(() => performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname.slice(1)));

describe("libraries loaded on first use", () => {
  it("a start without tiles fetches the terminal library and neither the QR encoder nor the realtime client", async () => {
    const t = await openPage(built.browser, built.server.url);
    try {
      await until(async () => (await t.calls()).some((c) => c.cmd === "plugin:autostart|enable"), "the end of boot");
      await until(async () => (await fetched(t)).includes("term.js"), "the terminal library");
      const names = await fetched(t);
      assert.ok(!["qr.js", "realtime.js", "webgl.js"].some((n) => names.includes(n)), `fetched: ${names.join(", ")}`);
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  it("a restored shell tile draws its session's output with the loaded library", async () => {
    const id = "00000000-0000-4000-8000-000000000201";
    const t = await openPage(built.browser, built.server.url, { host: {
      ...SHELL_TILE_HOST,
      state_get: { openAtLogin: false, openTiles: [savedShellTile({ tileId: id, cwd: "/work/lazy", name: "lazy", order: 0 })] },
    } });
    try {
      await until(() => t.page.evaluate((id) => window.zelk.tiles.some((x) => x.id === id), id), "the tile");
      await t.page.evaluate((id) => window.__zelkwall.emit("pty:data", { id, data: "lazy \x1b[1mterminal\x1b[0m ok\r\n" }), id);
      const row = await until(
        () => t.page.evaluate((id) => {
          const tile = window.zelk.tiles.find((x) => x.id === id);
          const line = tile.term.buffer.active.getLine(0)?.translateToString(true) ?? "";
          const drawn = tile.el.querySelector(".xterm-rows")?.textContent ?? "";
          return line.startsWith("lazy terminal ok") && drawn.includes("lazy terminal ok") && line;
        }, id),
        "the output in the buffer and on the rows",
      );
      assert.equal(row, "lazy terminal ok");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  it("the host's choice of renderer: WebGL is fetched with the library and draws the tile; DOM fetches nothing more", async () => {
    const id = "00000000-0000-4000-8000-000000000202";
    for (const renderer of ["webgl", "dom"]) {
      const t = await openPage(built.browser, built.server.url, { host: {
        ...SHELL_TILE_HOST,
        term_renderer: renderer,
        state_get: { openAtLogin: false, openTiles: [savedShellTile({ tileId: id, cwd: "/work/gl", name: "gl", order: 0 })] },
      } });
      try {
        await until(() => t.page.evaluate((id) => window.zelk.tiles.some((x) => x.id === id), id), "the tile");
        await t.page.evaluate((id) => window.__zelkwall.emit("pty:data", { id, data: "drawn ok\r\n" }), id);
        const seen = await until(
          () => t.page.evaluate(([id, renderer]) => {
            const tile = window.zelk.tiles.find((x) => x.id === id);
            if (!tile.term.buffer.active.getLine(0)?.translateToString(true).startsWith("drawn ok")) return null;
            const gl = [...tile.el.querySelectorAll("canvas")].some((c) => c.getContext("webgl2")?.isContextLost() === false);
            const rows = (tile.el.querySelector(".xterm-rows")?.textContent ?? "").includes("drawn ok");
            return (renderer === "webgl" ? gl : rows) && { gl, rows };
          }, [id, renderer]),
          `the output drawn with ${renderer}`,
        );
        const names = await fetched(t);
        const lines = (await t.calls()).filter((c) => c.cmd === "log_line").map((c) => c.args.line);
        if (renderer === "webgl") {
          assert.deepEqual(seen, { gl: true, rows: false });
          assert.ok(names.includes("webgl.js"), `fetched: ${names.join(", ")}`);
          assert.ok(lines.includes(`tile ${id.slice(0, 8)} drawn with WebGL`), lines.join("\n"));
        } else {
          assert.deepEqual(seen, { gl: false, rows: true });
          assert.ok(!names.includes("webgl.js"), `fetched: ${names.join(", ")}`);
          assert.ok(!lines.some((l) => l.includes(" drawn with ")), lines.join("\n"));
        }
        assert.deepEqual(t.errors, []);
      } finally {
        await t.close();
      }
    }
  });
});
