// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { isOpen, present } from "../sheets";
import { Updates } from "./updates";
import { flush, makeApp, setupPage, teardownPage, type Answer } from "../../../tests/renderer/support/testpage";

let calls: ReturnType<typeof setupPage>;
let answers: Record<string, Answer>;
beforeEach(() => {
  answers = {};
  calls = setupPage(answers);
});
afterEach(() => teardownPage());

const logs = () => calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line);
const sheet = () =>
  isOpen()
    ? {
        title: document.querySelector("#sheetBox h2")?.textContent,
        text: document.querySelector("#sheetBox .note")?.textContent,
        buttons: [...document.querySelectorAll<HTMLElement>("#sheetBox .row button")].map((b) => `${b.textContent}|${b.className}`),
      }
    : null;

async function check(loud: boolean) {
  const { app } = makeApp();
  app.version = "1.0.8";
  await new Updates(app).check(loud);
}

describe("the update check", () => {
  it.each([false, true])("up to date (loud %s): logs it, and only the loud form says so", async (loud) => {
    answers["plugin:updater|check"] = null;
    await check(loud);
    expect(logs()).toEqual(["updater: up to date"]);
    expect(sheet()).toEqual(
      loud ? { title: "Zelkwall is up to date", text: "You are on version 1.0.8.", buttons: ["Close|btn"] } : null,
    );
  });

  it.each([false, true])("a failed check (loud %s): logs the error, and only the loud form shows it", async (loud) => {
    answers["plugin:updater|check"] = { $error: "feed: connection refused" };
    await check(loud);
    expect(logs()).toEqual(["updater: feed: connection refused"]);
    expect(sheet()).toEqual(
      loud
        ? {
            title: "Could not check for updates",
            text: "The update feed did not answer. Check the connection and try again.",
            buttons: ["Close|btn"],
          }
        : null,
    );
  });

  it("an update is offered in both forms and replaces any open sheet; Later drops it", async () => {
    answers["plugin:updater|check"] = { version: "1.1.0" };
    for (const loud of [false, true]) {
      present("Settings", "<p>x</p>");
      await check(loud);
      expect(sheet()).toEqual({
        title: "Zelkwall 1.1.0 is ready",
        text: "It installs in the background and the app restarts. Tiles come back where they were.",
        buttons: ["Later|btn ghost", "Install now|btn"],
      });
      document.querySelector<HTMLElement>("#sheetBox .row button")!.click();
      expect(isOpen()).toBe(false);
    }
    expect(logs()).toEqual(["updater: update available 1.1.0", "updater: update available 1.1.0"]);
    expect(calls.some((c) => c.cmd === "plugin:updater|download_and_install")).toBe(false);
  });

  it("Install now logs, installs, then restarts", async () => {
    answers["plugin:updater|check"] = { version: "1.1.0" };
    await check(false);
    [...document.querySelectorAll<HTMLElement>("#sheetBox .row button")][1]!.click();
    await flush();
    expect(calls.map((c) => (c.cmd === "log_line" ? c.args.line : c.cmd))).toEqual([
      "plugin:updater|check",
      "updater: update available 1.1.0",
      "updater: installing 1.1.0",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
  });

  it("a failed install does not restart and logs why", async () => {
    answers["plugin:updater|check"] = { version: "1.1.0" };
    answers["plugin:updater|download_and_install"] = { $error: "bad signature" };
    await check(true);
    [...document.querySelectorAll<HTMLElement>("#sheetBox .row button")][1]!.click();
    await flush();
    expect(logs()).toEqual(["updater: update available 1.1.0", "updater: installing 1.1.0", "updater: install failed: bad signature"]);
    expect(calls.some((c) => c.cmd === "plugin:process|restart")).toBe(false);
    expect(isOpen()).toBe(false);
  });
});
