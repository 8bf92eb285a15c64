// The settings sheet, the themes, the guide and the update sheets on the built page in
// Chromium, with the stand-in shell answering the host and the shell services.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { builtPage, openPage, until } from "./lib/page.mjs";

const built = builtPage();

const booted = (t) => until(() => t.page.evaluate(() => document.getElementById("counts") !== null && !!window.zelk?.state), "bindUi");
const look = (page) =>
  page.evaluate(() => ({
    theme: document.documentElement.getAttribute("data-theme"),
    background: getComputedStyle(document.body).backgroundColor,
  }));
const DARK = "rgb(11, 12, 13)";
const LIGHT = "rgb(244, 244, 245)";

describe("settings sheet", () => {
  it("opens with chord+, and its appearance buttons switch the page's look at once and save", async () => {
    const t = await openPage(built.browser, built.server.url);
    try {
      await booted(t);
      assert.deepEqual(await look(t.page), { theme: "dark", background: DARK });
      await t.page.keyboard.press("Control+Shift+Comma");
      assert.equal(await t.page.locator("#sheetBox h2").textContent(), "Settings");
      const seen = [];
      for (const label of ["Light", "Paper Dark", "Paper", "Dark"]) {
        await t.page.locator("#theme button", { hasText: new RegExp(`^${label}$`) }).click();
        seen.push([label, await look(t.page), await t.page.locator("#theme .on").textContent()]);
      }
      assert.deepEqual(seen, [
        ["Light", { theme: "light", background: LIGHT }, "Light"],
        ["Paper Dark", { theme: "dark", background: DARK }, "Paper Dark"],
        ["Paper", { theme: "light", background: LIGHT }, "Paper"],
        ["Dark", { theme: "dark", background: DARK }, "Dark"],
      ]);
      // The start saves the restored wall too: wait for the save of the change.
      const saved = await until(async () => (await t.calls()).filter((c) => c.cmd === "state_set" && c.args.state.themeMode === "dark").at(-1), "a save");
      assert.equal(saved.args.state.themeMode, "dark");
      assert.deepEqual(t.errors, []);
    } finally {
      await t.close();
    }
  });

  it("in System the page follows the system's colour scheme as it changes", async () => {
    const t = await openPage(built.browser, built.server.url, { colorScheme: "light" });
    try {
      await booted(t);
      assert.equal((await look(t.page)).theme, "light");
      await t.page.emulateMedia({ colorScheme: "dark" });
      await until(async () => (await look(t.page)).theme === "dark", "the dark scheme");
      await t.page.emulateMedia({ colorScheme: "light" });
      await until(async () => (await look(t.page)).background === LIGHT, "the light scheme");
    } finally {
      await t.close();
    }
  });

  it("stores the picked size, keeps an unlisted one, and opens the log through the host", async () => {
    const t = await openPage(built.browser, built.server.url, { host: { state_get: { minFontSize: 15 }, "plugin:opener|open_log": null } });
    try {
      await booted(t);
      await t.page.locator("#btnSettings").click();
      await t.page.locator("#perm").selectOption("auto");
      let s = await until(async () => (await t.calls()).filter((c) => c.cmd === "state_set" && c.args.state.permissionMode === "auto").at(-1), "a save");
      assert.deepEqual([s.args.state.permissionMode, s.args.state.minFontSize], ["auto", 15]);
      await t.page.locator("#size").selectOption("13");
      s = await until(async () => {
        const last = (await t.calls()).filter((c) => c.cmd === "state_set").at(-1);
        return last?.args.state.minFontSize === 13 && last;
      }, "the new size saved");
      await t.page.locator("#showLog").click();
      await until(async () => (await t.calls()).some((c) => c.cmd === "plugin:opener|open_log"), "open_log");
      assert.ok(!(await t.calls()).some((c) => c.cmd === "plugin:opener|open_url"));
      await t.page.locator("#closeSettings").click();
      assert.equal(await t.page.locator("#sheet").isHidden(), true);
    } finally {
      await t.close();
    }
  });

  it("Check for updates offers the new version; Install now installs, then restarts", async () => {
    const t = await openPage(built.browser, built.server.url, {
      host: { "plugin:updater|download_and_install": null, "plugin:process|restart": null },
    });
    try {
      await booted(t);
      await until(async () => (await t.calls()).some((c) => c.args.line === "updater: up to date"), "the quiet check");
      assert.equal(await t.page.locator("#sheet").isHidden(), true);
      await t.page.evaluate(() => {
        // The feed now offers a newer version.
        const inner = window.__zelkwall.invoke;
        window.__zelkwall.invoke = (cmd, args) => (cmd === "plugin:updater|check" ? (window.__calls.push({ cmd, args }), Promise.resolve({ version: "1.1.0" })) : inner(cmd, args));
      });
      await t.page.locator("#btnSettings").click();
      await t.page.locator("#chkUpd").click();
      await until(async () => (await t.page.locator("#sheetBox h2").textContent()) === "Zelkwall 1.1.0 is ready", "the offer");
      await t.page.locator("#sheetBox button", { hasText: "Install now" }).click();
      const calls = await until(async () => {
        const c = await t.calls();
        return c.some((x) => x.cmd === "plugin:process|restart") && c;
      }, "the restart");
      // The start's own save of the restored wall may fall anywhere in between.
      const tail = calls.filter((c) => c.cmd !== "state_set").map((c) => (c.cmd === "log_line" ? c.args.line : c.cmd)).slice(-4);
      assert.deepEqual(tail, ["updater: update available 1.1.0", "updater: installing 1.1.0", "plugin:updater|download_and_install", "plugin:process|restart"]);
    } finally {
      await t.close();
    }
  });
});

describe("guide and empty card", () => {
  it("F1 opens the guide over an open sheet, Escape closes it; the empty card sits in the wall", async () => {
    const t = await openPage(built.browser, built.server.url);
    try {
      await booted(t);
      // The setup probe finds no agent on this stand-in host: the card lists the steps.
      const head = () => t.page.locator("#wall > .empty-card .empty-note b").first().textContent();
      await until(async () => (await head()) === "Three steps and you're in", "the setup steps");
      await t.page.locator("#btnSettings").click();
      await t.page.keyboard.press("Shift+F1");
      assert.equal(await t.page.locator("#sheetBox h2").textContent(), "Zelkwall guide");
      assert.match(await t.page.locator("#sheetBox").textContent(), /Ctrl\+Shift\+\] next tab/);
      await t.page.keyboard.press("Escape");
      assert.equal(await t.page.locator("#sheet").isHidden(), true);
    } finally {
      await t.close();
    }
  });
});
