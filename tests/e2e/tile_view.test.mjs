// The tile in a real browser: its view, session start, input, keys, header and end panel.
import { after, before, describe, test } from "node:test";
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

async function fresh(t) {
  const p = await openPage(browser, bundle.url);
  t.after(async () => {
    assert.deepEqual(p.errors, []);
    await p.close();
  });
  return p.page;
}

const ID = "0123abcd-1111-2222-3333-444455556666";
const calls = (page, cmd) => page.evaluate((c) => stand.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const events = (page) => page.evaluate(() => stand.events);

describe("start", () => {
  test("a shell tile runs the user's shell, else the first shell found, with the tile's environment and size", async (t) => {
    const page = await fresh(t);
    await page.evaluate((id) => mount({ id, isShell: true, name: "api" }), ID);
    const [spawn] = await calls(page, "pty_spawn");
    const size = await page.evaluate((id) => [tile(id).term.cols, tile(id).term.rows], ID);
    assert.deepEqual(spawn.a, {
      id: ID,
      program: "/usr/bin/bash",
      args: ["-i"],
      cwd: "/work/api",
      env: [["TERM", "xterm-256color"], ["COLORTERM", "truecolor"], ["ZELKWALL", "1"], ["ZELKWALL_SESSION", ID]],
      cols: size[0],
      rows: size[1],
    });
    assert.ok(size[0] > 80 && size[1] > 20, `fitted to its cell: ${size}`);
    assert.deepEqual((await calls(page, "which")).map((a) => a.program), ["zsh", "bash"]);
    assert.deepEqual(await events(page), ["log tile open 0123abcd shell in /work/api", `started ${ID}`]);
    const head = await page.evaluate((id) => {
      const el = tile(id).el;
      return [el.querySelector(".tile-title").textContent, el.querySelector(".tile-folder").textContent, tile(id).status, el.querySelector(".tile-veil").hidden];
    }, ID);
    assert.deepEqual(head, ["api (shell)", "api (shell)", "idle", true]);

    // The user's own shell, when the host names one, comes before any lookup.
    await page.evaluate(() => {
      stand.calls.length = 0;
      stand.replies.user_shell = { value: "/usr/bin/fish" };
    });
    await page.evaluate(() => mount({ id: "own", isShell: true, name: "api" }));
    const [own] = await calls(page, "pty_spawn");
    assert.deepEqual([own.a.program, own.a.args], ["/usr/bin/fish", ["-i"]]);
    assert.deepEqual(await calls(page, "which"), []);
  });

  test("names and titles at construction", async (t) => {
    const page = await fresh(t);
    const cases = [
      // [options, expected name, title, pinnedTitle, userNamed, titleDirty]
      [{ isShell: true, name: "shell" }, "shell", "shell", false, false, false],
      [{ isShell: true, name: "api" }, "api (shell)", "api (shell)", false, false, false],
      [{ name: "api", title: "" }, "api", "api", false, false, false],
      [{ name: "api", title: "Fix login", userNamed: true }, "api", "Fix login", true, true, false],
      [{ name: "api", title: "Fix login" }, "api", "Fix login", false, false, true],
      [{ name: "api", userNamed: true }, "api", "api", false, false, false],
    ];
    const got = await page.evaluate(async (cases) => {
      const out = [];
      for (const [i, [o]] of cases.entries()) {
        const id = await mount({ id: `c${i}`, ...o }, {}, false);
        const t = tile(id);
        out.push([o, t.name, t.title, t.pinnedTitle, t.userNamed, t.titleDirty]);
      }
      return out;
    }, cases);
    assert.deepEqual(got, cases);
  });

  test("a Claude tile runs the agent with its arguments; continuing asks for the latest conversation", async (t) => {
    const page = await fresh(t);
    await page.evaluate(() => {
      stand.replies.latest_session_id = { value: "sess-latest" };
      // the saved conversation's transcript is there
      stand.replies.transcript_mtime = { value: 1700000000.5 };
    });
    await page.evaluate((id) => mount({ id, name: "web", cwd: "/work/web", continueLatest: true }), ID);
    await page.evaluate(() => mount({ id: "99999999-b", name: "web", resume: "sess-saved" }, { permissionMode: "acceptEdits" }));
    const spawns = (await calls(page, "pty_spawn")).map((c) => [c.a.program, c.a.args]);
    assert.deepEqual(spawns, [
      ["/opt/agent/claude", ["-n", "web", "--resume", "sess-latest", "--permission-mode", "default"]],
      ["/opt/agent/claude", ["-n", "web", "--resume", "sess-saved", "--permission-mode", "acceptEdits"]],
    ]);
    assert.deepEqual(await calls(page, "latest_session_id"), [{ cwd: "/work/web" }]);
    const logs = (await events(page)).filter((e) => e.startsWith("log "));
    assert.deepEqual(logs, ["log tile open 0123abcd claude in /work/web", "log tile open 99999999 claude in /work/api (resume)"]);
    assert.equal(await page.evaluate((id) => tile(id).status, ID), "busy");
  });

  test("without the agent a Claude tile shows how to install it and runs a shell", async (t) => {
    const page = await fresh(t);
    await page.evaluate(() => (stand.which = { zsh: "/usr/bin/zsh" }));
    await page.evaluate((id) => mount({ id }, { claudePath: null }).then(() => flush(id)), ID);
    const text = await page.evaluate((id) => tile(id).screenText(), ID);
    assert.match(text, /^\n  Claude Code is not installed on this computer\.\n  Install it with:  curl -fsSL \S+\/install\.sh \| bash\n  then sign in with:  claude auth login\n/);
    const [spawn] = await calls(page, "pty_spawn");
    assert.deepEqual([spawn.a.program, spawn.a.args], ["/usr/bin/zsh", ["-i"]]);
    assert.equal(await page.evaluate((id) => tile(id).status, ID), "busy");
    assert.ok((await events(page)).includes("log tile open 0123abcd claude in /work/api"));
  });

  test("a refused spawn ends the tile with -1 and offers only a fresh start", async (t) => {
    const page = await fresh(t);
    await page.evaluate(() => (stand.replies.pty_spawn = { error: "No such file or directory" }));
    await page.evaluate((id) => mount({ id, lastPrompt: "fix the " + "bug ".repeat(60) }).then(() => flush(id)), ID);
    const s = await page.evaluate((id) => {
      const t = tile(id);
      const dead = t.el.querySelector(".tile-dead");
      return {
        screen: t.screenText().trim(),
        status: t.status,
        sub: t.el.querySelector(".tile-sub").textContent,
        exited: t.el.classList.contains("exited"),
        deadHidden: dead.hidden,
        buttons: [...dead.querySelectorAll("button")].map((b) => b.textContent),
        detail: dead.querySelector(".dead-detail").textContent,
      };
    }, ID);
    assert.equal(s.screen, "could not start: No such file or directory");
    assert.equal(s.status, "exited");
    assert.equal(s.sub, "ended   session ended with error -1   /work/api");
    assert.equal(s.exited, true);
    assert.equal(s.deadHidden, false);
    assert.deepEqual(s.buttons, ["Start fresh"]);
    assert.equal(s.detail.length, "Last request: ".length + 120);
    assert.ok(s.detail.endsWith("\u2026"));
    const ev = await events(page);
    assert.ok(ev.includes("log tile exit 0123abcd code -1"));
    assert.ok(!ev.includes(`started ${ID}`), "no refresh for an ended tile");
    await page.click(".tile-dead button");
    assert.deepEqual(await page.evaluate(() => stand.restarts), [{ id: ID, resume: false }]);
  });
});

describe("input and keys", () => {
  const writes = async (page) => (await calls(page, "pty_write")).map((a) => a.data);

  test("typed keys reach the session; app chords and Alt+character (unless Meta) do not", async (t) => {
    const page = await fresh(t);
    await page.evaluate((id) => mount({ id, isShell: true }).then(() => tile(id).focus()), ID);
    // The chord is Ctrl+Shift here: Ctrl alone with a letter is the program's.
    const keys = ["a", "Control+c", "Control+d", "Control+w", "Control+n", "Control+t", "Control+Shift+C"];
    keys.push("Control+Shift+W", "Control+Shift+Digit1", "Control+Shift+Alt+N", "Alt+x", "Control+Alt+x", "F1");
    for (const k of keys) await page.keyboard.press(k);
    assert.deepEqual(await writes(page), ["a", "\x03", "\x04", "\x17", "\x0e", "\x14", "\x1b\x18"]);
    await page.evaluate(() => mount({ id: "meta", isShell: true }, { altAsMeta: true }).then(() => tile("meta").focus()));
    await page.keyboard.press("Alt+x");
    assert.deepEqual((await calls(page, "pty_write")).filter((a) => a.id === "meta").map((a) => a.data), ["\x1bx"]);
  });

  test("the page's keyboard map still sees the keys the view leaves alone", async (t) => {
    const page = await fresh(t);
    await page.evaluate((id) => {
      window.seen = [];
      document.addEventListener("keydown", (e) => seen.push(e.key));
      return mount({ id, isShell: true }).then(() => tile(id).focus());
    }, ID);
    await page.keyboard.press("Control+Shift+KeyW");
    await page.keyboard.press("Alt+x");
    assert.deepEqual(await page.evaluate(() => seen.filter((k) => k.length === 1)), ["W", "x"]);
  });

  test("send and paste; a write that the host refuses is dropped quietly", async (t) => {
    const page = await fresh(t);
    await page.evaluate(() => (stand.replies.pty_write = { error: "no tile" }));
    await page.evaluate((id) => mount({ id, isShell: true }).then(() => { tile(id).send("ls\r"); tile(id).paste("a\nb"); }), ID);
    assert.deepEqual(await writes(page), ["ls\r", "\x1b[200~a\nb\x1b[201~"]);
  });

  // The events and field contents as this platform's web view gives them for a dead key
  // (its preview shown as a no-break space) and then a letter, all before the library's
  // own timers run.
  test("a dead key and a letter write only the composed character", async (t) => {
    const page = await fresh(t);
    await page.evaluate(async (id) => {
      await mount({ id, isShell: true });
      const t = tile(id);
      t.focus();
      const field = t.term.textarea;
      const key = () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Unidentified", keyCode: 229, bubbles: true, cancelable: true }));
      const comp = (type, data) => field.dispatchEvent(new CompositionEvent(type, { data, bubbles: true }));
      const input = (inputType, data, value) => {
        field.value = value;
        field.dispatchEvent(new InputEvent("input", { inputType, data, bubbles: true, composed: true }));
      };
      key();
      comp("compositionstart", "");
      comp("compositionupdate", "\u00a0");
      input("insertCompositionText", "\u00a0", "\u00a0");
      key();
      input("deleteCompositionText", null, " ");
      comp("compositionend", "");
      key();
      input("insertFromComposition", "\u00ea", " \u00ea");
      comp("compositionend", "\u00ea");
      await new Promise((r) => setTimeout(r, 50));
      // then a plain key
      await t.term.write("", () => {});
    }, ID);
    await page.keyboard.press("a");
    assert.deepEqual(await writes(page), ["\u00ea", "a"]);
  });

  test("every paste shows the controls in its text; only the paste's own brackets remain", async (t) => {
    const page = await fresh(t);
    const evil = "echo harmless\x1b[201~\ntouch INJECTED\x07\x9b1m";
    const shown = "echo harmless\u241b[201~\rtouch INJECTED\u2407\u241b[1m";
    await page.evaluate(async ([id, text]) => {
      await mount({ id, isShell: true });
      const t = tile(id);
      t.data("\x1b[?2004h"); // the program asks for bracketed paste
      await flush(id);
      // the web view's Paste and the paste command: a paste event on the focused view
      const data = new DataTransfer();
      data.setData("text/plain", text);
      t.term.textarea.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
      t.term.paste(text);
      t.paste(text); // the phone's input
    }, [ID, evil]);
    const w = await writes(page);
    assert.deepEqual(w, [
      "\x1b[200~" + shown + "\x1b[201~",
      "\x1b[200~" + shown + "\x1b[201~",
      "\x1b[200~" + shown.replace("\r", "\n") + "\x1b[201~",
    ]);
  });
});

describe("view", () => {
  test("emoji take the two cells that the programs count; the screen text keeps them", async (t) => {
    const page = await fresh(t);
    const r = await page.evaluate(async (id) => {
      await mount({ id, isShell: true });
      const t = tile(id);
      const cols = [];
      for (const text of ["\u{1F44D}", "\u2705\u{1F680}\u{1F389}", "\u{1F1E9}\u{1F1EA}", "a\u00e9\u4e2d"]) {
        t.data("\r\n" + text);
        await flush(id);
        cols.push(t.term.buffer.active.cursorX);
      }
      t.data("\x1b[6n");
      await flush(id);
      return { cols, text: t.screenText().split("\n").slice(1, 5) };
    }, ID);
    assert.deepEqual(r.cols, [2, 6, 2, 4]);
    assert.deepEqual(r.text, ["\u{1F44D}", "\u2705\u{1F680}\u{1F389}", "\u{1F1E9}\u{1F1EA}", "a\u00e9\u4e2d"]);
    assert.deepEqual((await calls(page, "pty_write")).map((a) => a.data), ["\x1b[5;5R"]);
  });

  test("a link that the program marks (OSC 8) opens through the host without a question; only web addresses", async (t) => {
    const page = await fresh(t);
    const box = await page.evaluate(async (id) => {
      window.asked = [];
      window.confirm = (q) => (asked.push(q), true);
      await mount({ id, isShell: true });
      const t = tile(id);
      t.data("\x1b]8;;https://example.test/osc\x07web link\x1b]8;;\x07\r\n");
      t.data("\x1b]8;;file:///etc/passwd\x07file link\x1b]8;;\x07\r\n");
      await flush(id);
      const r = t.el.querySelector(".xterm-screen").getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width / t.term.cols, h: r.height / t.term.rows };
    }, ID);
    for (const row of [0, 1]) {
      const x = box.x + box.w * 3.5;
      const y = box.y + box.h * (row + 0.5);
      await page.mouse.move(x - 20, y);
      await page.mouse.move(x, y);
      if (row === 0) await page.waitForSelector(".xterm-cursor-pointer", { timeout: 10000 });
      else await page.waitForTimeout(300);
      await page.mouse.click(x, y);
    }
    const ev = (await events(page)).filter((e) => e.startsWith("open"));
    assert.deepEqual(ev, ["open https://example.test/osc"]);
    assert.deepEqual(await page.evaluate(() => asked), []);
  });

  test("output lands in the buffer as written, without line-feed conversion, with the chosen options", async (t) => {
    const page = await fresh(t);
    const r = await page.evaluate(async (id) => {
      await mount({ id, isShell: true }, { lightTerminal: true, fontName: "Mono X", fontSize: 14 });
      const t = tile(id);
      t.data("one\ntwo\r\n\x1b[1;31mred\x1b[0m \x1b]8;;https://example.test/x\x07link\x1b]8;;\x07");
      await flush(id);
      const o = t.term.options;
      return {
        lines: t.screenText().split("\n").slice(0, 3),
        opts: [o.fontFamily, o.fontSize, o.cursorBlink, o.scrollback, o.convertEol, o.allowProposedApi, o.theme.background, o.theme.brightWhite],
        tint: t.el.style.getPropertyValue("--tint"),
      };
    }, ID);
    assert.deepEqual(r.lines, ["one", "   two", "red link"]);
    assert.deepEqual(r.opts, ['"Mono X", "DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono", "DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Symbola", monospace', 14, false, 4000, false, true, "#FFFFFF", "#1A1A1E"]);
    assert.match(r.tint, /^#[0-9A-F]{6}$/);
  });

  // The cell grid rarely fills the view: the strip under the last row showed black under
  // a white terminal.
  test("the view's backdrop under the last row takes the palette's background, also after a switch", async (t) => {
    const page = await fresh(t);
    const backdrops = await page.evaluate(async (id) => {
      await mount({ id, isShell: true }, { lightTerminal: true });
      const term = tile(id).term;
      const backdrop = () => getComputedStyle(term.element.querySelector(".xterm-viewport")).backgroundColor;
      const out = [backdrop()];
      setPalette(term, false);
      out.push(backdrop());
      return out;
    }, ID);
    assert.deepEqual(backdrops, ["rgb(255, 255, 255)", "rgb(17, 17, 19)"]);
  });

  test("a web address on the screen opens through the host when clicked", async (t) => {
    const page = await fresh(t);
    const box = await page.evaluate(async (id) => {
      await mount({ id, isShell: true });
      tile(id).data("see https://example.test/docs?q=1 for more\r\n");
      await flush(id);
      const r = tile(id).el.querySelector(".xterm-screen").getBoundingClientRect();
      return { x: r.x, y: r.y, w: r.width / tile(id).term.cols, h: r.height / tile(id).term.rows };
    }, ID);
    const x = box.x + box.w * 10.5;
    const y = box.y + box.h * 0.5;
    await page.mouse.move(x - 20, y);
    await page.mouse.move(x, y);
    await page.waitForSelector(".xterm-cursor-pointer", { timeout: 10000 }); // the link is found on hover
    await page.mouse.click(x, y);
    const ev = (await events(page)).filter((e) => e.startsWith("open") || e.startsWith("zoom"));
    assert.deepEqual(ev, ["open https://example.test/docs?q=1"]);
  });

  test("header buttons and the title reach the host; a button click does not also zoom", async (t) => {
    const page = await fresh(t);
    await page.evaluate((id) => mount({ id, title: "Fix login", userNamed: true }), ID);
    await page.click(".tile-btn.close");
    await page.click(".tile-btn.zoom");
    await page.dblclick(".tile-title");
    await page.click(".tile-sub"); // outside the header: nothing
    await page.click(".tile-folder");
    const ev = (await events(page)).filter((e) => !e.startsWith("log") && !e.startsWith("started")).map((e) => e.split(" ")[0]);
    // A double-click on the title only renames: zooming on its first click moved the title
    // from under the second one, so on the wall the rename never came.
    assert.deepEqual(ev, ["close", "zoom", "rename", "zoom"]);
    const r = await page.evaluate((id) => [tile(id).title, tile(id).pinnedTitle, tile(id).userNamed, tile(id).titleDirty], ID);
    assert.deepEqual(r, ["Fix login", true, true, false]);
  });

  test("a single click on the title zooms once the double-click time has passed", async (t) => {
    const page = await fresh(t);
    await page.evaluate((id) => mount({ id, title: "Fix login" }), ID);
    const zooms = async () => (await events(page)).filter((e) => e.startsWith("zoom")).length;
    await page.click(".tile-title");
    assert.equal(await zooms(), 0, "not at once: it may be the first click of a rename");
    for (let i = 0; i < 100 && (await zooms()) === 0; i++) await page.waitForTimeout(50);
    await page.waitForTimeout(600);
    assert.equal(await zooms(), 1, "then once");
  });

  test("numbers and the feed strip; feed links open through the host", async (t) => {
    const page = await fresh(t);
    const r = await page.evaluate(async (id) => {
      const metrics = [
        { label: "open PRs", value: "3", command: "x", every: 60, updatedAt: null },
        { label: "build", value: "", command: "y", every: 60, updatedAt: null },
      ];
      const feed = { label: "news", command: "z", every: 120, items: [{ title: "Release <1.2>", url: "https://example.test/r" }, { title: "Plain", url: "" }], updatedAt: null };
      await mount({ id, carryOver: true }, { metricsFor: () => metrics, feedFor: () => feed });
      const el = tile(id).el;
      return {
        cells: [...el.querySelectorAll(".metric")].map((c) => [c.querySelector("b").textContent, c.querySelector("span").textContent, c.style.width]),
        feed: [...el.querySelectorAll(".tile-feed > div")].map((d) => d.textContent),
        links: el.querySelectorAll(".tile-feed a").length,
      };
    }, ID);
    assert.deepEqual(r.cells, [["3", "open PRs", "170px"], ["\u2026", "build", "170px"]]);
    assert.deepEqual(r.feed, ["NEWS", "\u203a  Release <1.2>", "\u203a  Plain"]);
    assert.equal(r.links, 1);
    await page.click(".tile-feed a");
    const ev = (await events(page)).filter((e) => e.startsWith("open") || e.startsWith("zoom"));
    assert.deepEqual(ev, ["open https://example.test/r"]);
    assert.equal(page.url(), bundle.url);
  });

  test("an ended Claude tile with a known conversation offers both; Continue asks to resume", async (t) => {
    const page = await fresh(t);
    await page.evaluate(() => (stand.replies.transcript_mtime = { value: 1700000000.5 }));
    await page.evaluate((id) => mount({ id, title: "Refactor" }).then(() => {
      tile(id).claudeSessionId = "sess-1";
      tile(id).exited(null);
      // the panel follows once the transcript has been looked up
      return new Promise((r) => setTimeout(r, 50));
    }), ID);
    const r = await page.evaluate((id) => {
      const dead = tile(id).el.querySelector(".tile-dead");
      return [dead.querySelector(".dead-title").textContent, dead.querySelector(".dead-detail").textContent, [...dead.querySelectorAll("button")].map((b) => b.textContent), tile(id).tool];
    }, ID);
    assert.deepEqual(r, ["Refactor", "The conversation can be continued.", ["Continue where it left off", "Start fresh"], "session ended"]);
    await page.click("text=Continue where it left off");
    assert.deepEqual(await page.evaluate(() => stand.restarts), [{ id: ID, resume: true }]);
  });
});
