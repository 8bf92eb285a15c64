// The built page boots against a stand-in host: its calls, its launch line, its frame.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { builtPage, openPage, until } from "./lib/page.mjs";

const built = builtPage();

const names = (calls) => calls.map((c) => c.cmd);
const autostart = "plugin:autostart|enable";

describe("boot", () => {
  it("asks the host in order, logs its launch line and publishes zelk", async () => {
    const t = await openPage(built.browser, built.server.url, { host: { state_get: { fromNewerBuild: 1, minFontSize: 30 } } });
    try {
      const calls = await until(async () => {
        const c = await t.calls();
        return names(c).includes(autostart) && c;
      }, "the last boot step");
      const ua = await t.page.evaluate(() => navigator.userAgent);
      // The core's own calls, in order; the areas' calls (an update check, …) follow. The
      // agent probe's calls (which, run_stdin, its log line) stand between exe_location and launch_open.
      // The watch of the screen reader's status starts beside them.
      const screenReader = (c) => c.cmd === "plugin:a11y|screen_reader" || (c.cmd === "plugin:event|listen" && c.args.event === "a11y:screen-reader");
      const probe = (c) =>
        c.cmd === "which" || c.cmd === "run_stdin" || (c.cmd === "log_line" && /^claude (not )?found/.test(c.args.line)) || screenReader(c);
      assert.deepEqual(names(calls.filter((c) => !probe(c))).slice(0, 14), [
        "state_get",
        "home_dir",
        "app_version",
        "hook_port",
        "log_line",
        "term_renderer",
        "plugin:event|listen",
        "plugin:event|listen",
        "plugin:event|listen",
        "plugin:event|listen",
        "plugin:event|listen",
        "exe_location",
        "launch_open",
        "pty_sessions",
      ]);
      assert.ok(names(calls).indexOf(autostart) > 13);
      assert.ok(names(calls).indexOf("which") < names(calls).indexOf("launch_open"));
      assert.deepEqual(calls[4].args, { line: `launch Zelkwall 1.0.8 on ${ua}` });
      assert.deepEqual(
        calls.filter((c) => c.cmd === "plugin:event|listen").map((c) => c.args.event),
        ["pty:data", "pty:exit", "hook:event", "pty:replay", "state:save", "a11y:screen-reader"],
      );
      const app = await t.page.evaluate(() => ({
        port: window.zelk.port,
        homeDir: window.zelk.homeDir,
        version: window.zelk.version,
        fontSize: window.zelk.fontSize,
        unknown: window.zelk.state.fromNewerBuild,
        recents: window.zelk.state.recents,
      }));
      assert.deepEqual(app, { port: 7790, homeDir: "/home/user", version: "1.0.8", fontSize: 22, unknown: 1, recents: [] });
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  it("goes on past failing optional calls and skips autostart when the user turned it off", async () => {
    const t = await openPage(built.browser, built.server.url, {
      host: {
        state_get: { openAtLogin: false },
        app_version: { $error: "no version" },
        exe_location: { $error: "no exe" },
        launch_open: { $error: "broken" },
      },
    });
    try {
      await until(async () => (await t.calls()).some((c) => c.cmd === "launch_open"), "launch_open");
      await t.page.waitForTimeout(300);
      const calls = await t.calls();
      const ua = await t.page.evaluate(() => navigator.userAgent);
      assert.equal(calls.find((c) => c.cmd === "log_line").args.line, `launch Zelkwall  on ${ua}`);
      assert.ok(!names(calls).includes(autostart));
    } finally {
      await t.close();
    }
  });

  it("warns about a temporary place in the log and, 1.5 s later, in a sheet that Escape closes", async () => {
    const t = await openPage(built.browser, built.server.url, { host: { exe_location: { path: "/tmp/x/zelkwall", warn: true } } });
    try {
      await until(async () => (await t.calls()).some((c) => c.args.line === "launch location: /tmp/x/zelkwall (warn)"), "the location line");
      assert.equal(await t.page.locator("#sheet").isVisible(), false);
      const title = t.page.locator("#sheetBox h2");
      await title.waitFor({ timeout: 10000 });
      assert.equal(await title.textContent(), "Zelkwall is running from a temporary place");
      assert.equal(await t.page.locator("#sheetBox .row.end button").allTextContents().then((b) => b.join("|")), "Close");
      // Escape goes through the page's own key handler.
      await t.page.keyboard.press("Escape");
      assert.equal(await t.page.locator("#veil").isVisible(), false);
      assert.equal(await t.page.locator("#sheet").isVisible(), false);
    } finally {
      await t.close();
    }
  });
});

describe("page frame before any area draws", () => {
  it("shows a 44px bar over an empty grid and no sheet or veil", async () => {
    const t = await openPage(built.browser, built.server.url, { host: { state_get: { $never: true } } });
    try {
      const f = await t.page.evaluate(() => {
        const r = (s) => document.querySelector(s).getBoundingClientRect();
        const cs = (s) => getComputedStyle(document.querySelector(s));
        return {
          bar: r("#bar").height,
          wallTop: r("#wall").top,
          wallBottom: r("#wall").bottom,
          wallDisplay: cs("#wall").display,
          veil: cs("#veil").display,
          sheet: cs("#sheet").display,
          logo: [r(".brand img").width, r(".brand img").height, cs(".brand img").borderRadius],
          logoLoaded: document.querySelector(".brand img").naturalWidth,
          aiTitles: document.querySelector("#aiTitles").checked,
          wordmark: document.querySelector(".wordmark").innerHTML,
        };
      });
      assert.deepEqual(f, {
        bar: 44,
        wallTop: 44,
        wallBottom: 800,
        wallDisplay: "grid",
        veil: "none",
        sheet: "none",
        logo: [22, 22, "6px"],
        logoLoaded: 64,
        aiTitles: true,
        wordmark: "zelk<b>wall</b>",
      });
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });
});
