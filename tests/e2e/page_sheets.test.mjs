// The modal sheet on the real page and stylesheet: focus, Escape, Enter, closing paths.
import { after, before, beforeEach, describe, it } from "node:test";
import assert from "node:assert/strict";
import { bundle, cleanup, launch, openPage, serve } from "./lib/page.mjs";

let dir, server, browser, t, page;
before(async () => {
  dir = await bundle({ "sheets.js": "tests/e2e/lib/sheets_entry.ts" });
  server = await serve(dir, { "/app.js": "/sheets.js" });
  browser = await launch();
  t = await openPage(browser, server.url);
  page = t.page;
});
after(async () => {
  await t?.close();
  await browser?.close();
  await server?.close();
  cleanup(dir);
});
beforeEach(async () => {
  await page.evaluate(async () => {
    window.sheets.dismiss();
    await Promise.resolve();
    window.answers = [];
    document.querySelector("#term")?.remove();
    const term = document.createElement("textarea");
    term.id = "term";
    document.querySelector("#wall").append(term);
    term.focus();
  });
});

// Starts a question in the page; its answer lands in window.answers.
const ask = (fn, ...args) =>
  page.evaluate(
    ([fn, args]) => {
      window.sheets[fn](...args).then((a) => window.answers.push(a));
    },
    [fn, args],
  );
const answers = () => page.evaluate(() => window.answers);
const shown = () => page.evaluate(() => [window.sheets.isOpen(), !document.querySelector("#veil").hidden, !document.querySelector("#sheet").hidden]);
const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.className || document.activeElement?.tagName);

describe("confirm", () => {
  it("focuses the ok button, so Enter answers true and closes the sheet", async () => {
    await ask("confirm", "Close tile?", "It <ends> & \"goes\"", "Close");
    assert.equal(await focused(), "btn ok");
    assert.equal(await page.locator("#sheetBox .note").textContent(), 'It <ends> & "goes"');
    assert.equal(await page.locator("#sheetBox .ok").textContent(), "Close");
    await page.keyboard.press("Enter");
    assert.deepEqual(await answers(), [true]);
    assert.deepEqual(await shown(), [false, false, false]);
  });

  it("answers false for Escape, Cancel, the close button, a click outside, and a sheet opened over it", async () => {
    const ways = {
      escape: () => page.keyboard.press("Escape"),
      cancel: () => page.locator("#sheetBox .cancel").click(),
      x: () => page.locator("#sheetBox .x").click(),
      outside: () => page.mouse.click(10, 790),
      replaced: () => page.evaluate(() => window.sheets.present("Other", "<p>next</p>")),
    };
    for (const [way, act] of Object.entries(ways)) {
      await page.evaluate(() => (window.answers = []));
      await ask("confirm", "Sure?", "text");
      await act();
      assert.deepEqual(await answers(), [false], way);
    }
    assert.equal(await page.locator("#sheetBox h2").textContent(), "Other");
  });

  it("keeps the keyboard: Tab and Shift+Tab go round its controls, never to the wall behind; it goes back at the end", async () => {
    await ask("confirm", "Close tile?", "text", "Close tile");
    const seen = [];
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Tab");
      seen.push(await focused());
    }
    assert.deepEqual(seen, ["x", "btn ghost cancel", "btn ok", "x"]);
    for (const want of ["btn ok", "btn ghost cancel", "x", "btn ok"]) {
      await page.keyboard.press("Shift+Tab");
      assert.equal(await focused(), want);
    }
    await page.keyboard.press("Enter");
    assert.deepEqual(await answers(), [true]);
    assert.equal(await focused(), "term", "the keyboard goes back where it was");
  });

  it("stays open for a click inside the box", async () => {
    await ask("confirm", "Sure?", "text");
    await page.locator("#sheetBox .note").click();
    assert.deepEqual(await shown(), [true, true, true]);
  });
});

describe("askText", () => {
  it("focuses its input with the whole value selected; Enter answers the trimmed text", async () => {
    await ask("askText", "Rename", "Title", 'a "quoted" <name>');
    assert.equal(await focused(), "askText");
    const sel = await page.evaluate(() => {
      const i = document.querySelector("#askText");
      return [i.value, i.selectionStart, i.selectionEnd];
    });
    assert.deepEqual(sel, ['a "quoted" <name>', 0, 17]);
    await page.keyboard.type("  new name  ");
    await page.keyboard.press("Enter");
    assert.deepEqual(await answers(), ["new name"]);
    assert.equal((await shown())[0], false);
  });

  it("answers null for blanks, Escape and Cancel", async () => {
    await ask("askText", "Rename", "Title", "x");
    await page.keyboard.type("   ");
    await page.locator("#sheetBox .ok").click();
    await ask("askText", "Rename", "Title", "x");
    await page.keyboard.press("Escape");
    await ask("askText", "Rename", "Title", "x");
    await page.locator("#sheetBox .cancel").click();
    assert.deepEqual(await answers(), [null, null, null]);
  });
});

describe("alert and present", () => {
  it("leave the keyboard focus where it was", async () => {
    await page.evaluate(() => window.sheets.alert("Note", "text"));
    assert.equal(await focused(), "term");
    await page.evaluate(() => window.sheets.present("Bare", "<p>x</p>"));
    assert.equal(await focused(), "term");
  });

  it("default to one primary Close button; an action runs after the sheet closed", async () => {
    await page.evaluate(() => window.sheets.alert("Note", "text"));
    assert.deepEqual(await page.locator("#sheetBox .row.end button").evaluateAll((b) => b.map((e) => [e.className, e.textContent])), [["btn", "Close"]]);
    await page.evaluate(() =>
      window.sheets.alert("Update", "ready", [
        { label: "Later" },
        { label: "Install <now>", primary: true, action: () => window.sheets.present("Next", "<p>opened by the action</p>") },
      ]),
    );
    assert.deepEqual(await page.locator("#sheetBox .row.end button").allTextContents(), ["Later", "Install <now>"]);
    assert.equal(await page.locator("#sheetBox .row.end .ghost").textContent(), "Later");
    await page.locator("#sheetBox .row.end button.btn:not(.ghost)").click();
    assert.equal(await page.locator("#sheetBox h2").textContent(), "Next");
    assert.deepEqual(await shown(), [true, true, true]);
  });

  it("present escapes the title, not the content, and Escape with no sheet does nothing", async () => {
    const box = await page.evaluate(() => {
      const b = window.sheets.present("<b>T</b>", "<p class='mine'>x</p>");
      return [b.id, b.querySelector("h2").textContent, !!b.querySelector("p.mine"), b.querySelector(".x").title, b.querySelector(".x").textContent];
    });
    assert.deepEqual(box, ["sheetBox", "<b>T</b>", true, "Close (Esc)", "\u2715"]);
    await page.keyboard.press("Escape");
    assert.deepEqual(await shown(), [false, false, false]);
    const prevented = await page.evaluate(() => {
      const e = new KeyboardEvent("keydown", { key: "Escape", cancelable: true, bubbles: true });
      document.body.dispatchEvent(e);
      return e.defaultPrevented;
    });
    assert.equal(prevented, false);
  });
});

describe("the box's size", () => {
  it("stays 40px narrower and 100px lower than a small window and scrolls inside", async () => {
    await page.setViewportSize({ width: 400, height: 300 });
    try {
      const m = await page.evaluate(() => {
        const b = window.sheets.present("Long", "<p>line</p>".repeat(80));
        const r = b.getBoundingClientRect();
        return [r.width, r.height, r.top, b.scrollHeight > b.clientHeight, getComputedStyle(b).overflowY];
      });
      assert.deepEqual(m, [360, 200, 60, true, "auto"]);
    } finally {
      await page.setViewportSize({ width: 1200, height: 800 });
    }
  });
});
