// The tile's screen side in a real browser on a fake clock: boot cover, status from the
// output, folder trust, fitting, the blank-screen nudge, and a kill that silences it all.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { bundlePage, launch, openPage, WINDOWS_UA } from "./tile_harness.mjs";

const fixture = (name) => readFileSync(new URL(`../../src/renderer/tile/fixtures/${name}.ansi`, import.meta.url), "utf8");
const TRUST = fixture("trust"); // the real agent's folder-trust question
const WELCOME = fixture("welcome"); // its welcome and prompt screen
// the screen cleared first, as the agent leaves it once a question is answered
const CLEAR = "\x1b[H\x1b[2J";

let bundle, browser;
before(async () => {
  bundle = await bundlePage();
  browser = await launch();
});
after(async () => {
  await browser?.close();
  bundle?.remove();
});

const ID = "feedface-1111-2222-3333-444455556666";

async function fresh(t, { userAgent } = {}) {
  const p = await openPage(browser, bundle.url, { clock: true, userAgent });
  t.after(async () => {
    assert.deepEqual(p.errors, []);
    await p.close();
  });
  const page = p.page;
  const run = (ms) => page.clock.runFor(ms);
  return {
    page,
    run,
    mount: async (o = {}, host = {}) => {
      await page.evaluate(([o, host]) => { window.started = mount(o, host); }, [{ id: ID, ...o }, host]);
      await run(1);
      await page.evaluate(() => window.started);
    },
    // output as the host delivers it; the view parses it on its next timer tick and the
    // tile reads it when the frame ends
    data: async (chunk, id = ID) => {
      await page.evaluate(([id, c]) => tile(id).data(c), [id, chunk]);
      await run(17);
    },
    get: (fn, id = ID) => page.evaluate(([id, fn]) => new Function("t", `return (${fn})`)(tile(id)), [id, fn]),
    calls: (cmd) => page.evaluate((c) => stand.calls.filter((x) => x.cmd === c).map((x) => x.args), cmd),
    events: () => page.evaluate(() => stand.events),
    clearLog: () => page.evaluate(() => { stand.events = []; stand.calls = []; }),
  };
}

describe("boot cover", () => {
  test("goes at once on a boot mark drawn with colours and cursor moves between the words", async (t) => {
    const s = await fresh(t);
    await s.mount();
    assert.equal(await s.get("t.booted"), false);
    await s.data("\x1b[38;2;215;119;87m \u2590\x1b[12G\x1b[1mClaude\x1b[19GCode\x1b[22m");
    assert.deepEqual(await s.get("[t.booted, t.dom.veil.style.opacity, t.dom.veil.hidden]"), [true, "0", false]);
    await s.run(200);
    assert.equal(await s.get("t.dom.veil.hidden"), true);
  });

  test("stays at most 12 s without a mark; the end of the session removes it at once", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.page.evaluate(() => mount({ id: "other" }));
    await s.data("loading...\r\n");
    await s.run(11970);
    assert.equal(await s.get("t.booted"), false);
    await s.page.evaluate(() => tile("other").exited(null));
    assert.equal(await s.get("t.booted", "other"), true);
    await s.run(20);
    assert.equal(await s.get("t.booted"), true);
  });
});

describe("status from the screen", () => {
  test("the real trust question reads waiting after 350 quiet ms; the welcome reads idle", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.data(TRUST);
    await s.run(340);
    assert.equal(await s.get("t.status"), "busy");
    await s.run(20);
    const r = await s.get("[t.status, t.el.classList.contains('waiting'), t.dom.sub.textContent, t.titleDirty]");
    assert.deepEqual(r, ["waiting", true, "NEEDS YOU   /work/api", true]);
    assert.ok((await s.events()).includes(`change ${ID}`));
    await s.data(CLEAR + WELCOME);
    await s.run(400);
    assert.equal(await s.get("t.status"), "idle");
  });

  test("output keeps postponing the reading; the frame is emptied by each reading", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.data("Do you want to proceed?");
    for (let i = 0; i < 5; i++) {
      await s.run(300);
      await s.data(".");
    }
    assert.equal(await s.get("t.status"), "busy");
    await s.run(360);
    assert.deepEqual(await s.get("[t.status, t.reading.frame]"), ["waiting", ""]);
  });

  test("busy at once on a chunk, but never while waiting; then busy only without a waiting text", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.data("$ ");
    await s.run(400);
    assert.equal(await s.get("t.status"), "idle");
    await s.page.evaluate((id) => (tile(id).finished = true), ID);
    await s.data("\x1b[2m(esc to interrupt)\x1b[22m");
    assert.deepEqual(await s.get("[t.status, t.finished]"), ["busy", false]);
    await s.data("Do you want to make this edit?\r\n");
    await s.run(400);
    assert.equal(await s.get("t.status"), "waiting");
    await s.data("\x1b[2m(esc to interrupt)\x1b[22m");
    assert.equal(await s.get("t.status"), "waiting");
    await s.run(400);
    assert.equal(await s.get("t.status"), "waiting", "the question is still on the screen");
    await s.data(CLEAR + "\x1b[2m(esc to interrupt)\x1b[22m");
    await s.run(400);
    assert.equal(await s.get("t.status"), "busy");
  });

  // What the real agent sends when its view loses the focus: the question stays on the
  // screen, so the tile keeps waiting whenever the user clicks another tile.
  test("output that leaves the question on the screen leaves the tile waiting", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.data(TRUST);
    await s.run(400);
    assert.equal(await s.get("t.status"), "waiting");
    for (const chunk of ["\x1b(B\x0f\x1b[?2004h", "\x1b[?25l\x1b[12;3H\x1b[?25h", "\r\n  "]) {
      await s.data(chunk);
      await s.run(400);
    }
    assert.equal(await s.get("t.status"), "waiting");
    await s.data(CLEAR + WELCOME);
    await s.run(400);
    assert.equal(await s.get("t.status"), "idle");
  });

  test("a shell tile is not read", async (t) => {
    const s = await fresh(t);
    await s.mount({ isShell: true });
    await s.data("Do you want to continue? (y/n) esc to interrupt");
    await s.run(400);
    assert.deepEqual(await s.get("[t.status, t.reading.frame]"), ["idle", ""]);
  });

  test("done: shown while idle, cleared by new work and by being seen; same status still reports", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.page.evaluate((id) => { const t = tile(id); t.setStatus("idle"); t.finished = true; t.renderHeader(); }, ID);
    assert.deepEqual(await s.get("[t.statusLabel(), t.el.classList.contains('finished')]"), ["done", true]);
    await s.page.evaluate((id) => { const t = tile(id); t.setStatus("waiting"); }, ID);
    assert.deepEqual(await s.get("[t.finished, t.statusLabel(), t.el.classList.contains('finished')]"), [true, "NEEDS YOU", false]);
    await s.page.evaluate((id) => tile(id).markSeen(), ID);
    assert.equal(await s.get("t.finished"), false);

    await s.clearLog();
    await s.page.evaluate((id) => { const t = tile(id); t.dom.title.textContent = "stale"; t.setStatus("waiting"); }, ID);
    assert.equal(await s.get("t.dom.title.textContent"), "stale", "no redraw for an unchanged status");
    assert.deepEqual(await s.events(), [`change ${ID}`]);
    await s.page.evaluate((id) => tile(id).markSeen(), ID);
    assert.deepEqual(await s.events(), [`change ${ID}`], "markSeen on a tile that is not done does nothing");
  });

  test("an ended tile stays ended", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.page.evaluate((id) => tile(id).exited(null), ID);
    await s.data("esc to interrupt Do you want to");
    await s.page.evaluate((id) => tile(id).setStatus("busy"), ID);
    await s.run(400);
    assert.deepEqual(await s.get("[t.status, t.statusLabel()]"), ["exited", "ended"]);
  });

  test("a resumed tile whose conversation is gone restarts fresh without the end panel", async (t) => {
    const s = await fresh(t);
    // a transcript is there, but the agent finds no conversation in it
    await s.page.evaluate(() => (stand.replies.transcript_mtime = { value: 1700000000.5 }));
    await s.mount({ resume: "gone-id" });
    await s.page.evaluate((id) => (tile(id).claudeSessionId = "gone-id"), ID);
    await s.data("No conversation found with session ID: gone-id\r\n");
    await s.page.evaluate((id) => tile(id).exited(null), ID);
    assert.deepEqual(await s.get("[t.claudeSessionId, t.resumeId, t.dom.dead.hidden]"), [null, null, true]);
    const ev = await s.events();
    assert.ok(ev.includes(`resumeFailed ${ID}`));
    assert.ok(ev.includes("log tile feedface: saved conversation is gone, starting fresh"));
    assert.ok(!ev.some((e) => e.startsWith("log tile exit")));
  });

  test("screen text holds the scrollback, each line without trailing blanks", async (t) => {
    const s = await fresh(t);
    await s.mount({ isShell: true });
    const rows = await s.get("t.term.rows");
    let out = "";
    for (let i = 0; i < rows + 10; i++) out += `line ${i}   \x1b[31m \x1b[0m\r\n`;
    await s.data(out);
    const text = await s.get("t.screenText()");
    const lines = text.split("\n");
    assert.equal(lines[0], "line 0");
    assert.equal(lines[rows + 9], `line ${rows + 9}`);
    assert.equal(lines.length, rows + 11);
  });
});

describe("folder trust in the home folder", () => {
  // the keys typed for the user (the view's own replies to the agent's queries aside)
  const writes = async (s) => (await s.calls("pty_write")).map((a) => a.data).filter((d) => d === "\x1b[B" || d === "\r");

  test("answered once, Down then Enter 250 ms later", async (t) => {
    const s = await fresh(t);
    await s.mount({ cwd: "/HOME/ana/" }, { autoTrustHome: true });
    await s.data(TRUST); // 1 ms passes
    await s.run(355);
    assert.deepEqual(await writes(s), ["\x1b[B"]);
    await s.run(240);
    assert.deepEqual(await writes(s), ["\x1b[B"]);
    await s.run(10);
    assert.deepEqual(await writes(s), ["\x1b[B", "\r"]);
    await s.data(TRUST);
    await s.run(1000);
    assert.deepEqual(await writes(s), ["\x1b[B", "\r"]);
  });

  test("never in another folder or with the setting off", async (t) => {
    const s = await fresh(t);
    await s.mount({ cwd: "/home/ana/proj" }, { autoTrustHome: true });
    await s.page.evaluate(() => mount({ id: "off", cwd: "/home/ana" }, { autoTrustHome: false }));
    await s.data(TRUST);
    await s.data(TRUST, "off");
    await s.run(1000);
    assert.deepEqual(await writes(s), []);
  });
});

describe("fitting and the blank-screen nudge", () => {
  const resizes = async (s) => (await s.calls("pty_resize")).map((a) => [a.cols, a.rows]);
  // The nudge is for the Windows pseudo console, which may fail to paint a screen.
  const windows = (t) => fresh(t, { userAgent: WINDOWS_UA });

  test("a blank screen after boot is nudged 400 ms later, then every 1500 ms, 20 times at most", async (t) => {
    const s = await windows(t);
    await s.mount();
    const [c, r] = await s.get("[t.term.cols, t.term.rows]");
    await s.run(12000); // the cover times out 1 ms before: the watch starts
    await s.run(398);
    assert.deepEqual(await resizes(s), []);
    await s.run(2);
    await s.run(60);
    assert.deepEqual(await resizes(s), [[c, r - 1], [c, r]]);
    await s.run(1500 * 18 + 10);
    assert.equal((await resizes(s)).length, 19 * 2);
    await s.run(1500);
    assert.equal((await resizes(s)).length, 20 * 2);
    await s.run(30000);
    assert.equal((await resizes(s)).length, 20 * 2);
  });

  test("a screen with any text is never nudged; a 4-row view is never made smaller", async (t) => {
    const s = await windows(t);
    await s.mount();
    await s.data("\x1b[1mClaude\x1b[19GCode");
    await s.run(30000);
    assert.deepEqual(await resizes(s), []);
    await s.page.evaluate((id) => { const t = tile(id); t.term.reset(); t.term.resize(50, 4); }, ID);
    await s.run(1);
    assert.equal(await s.get("t.nudgeIfBlank()"), true);
    await s.run(60);
    assert.deepEqual(await resizes(s), [[50, 4], [50, 4]]);
  });

  test("a burst of layouts gives one fit; only a changed size reaches the host and restarts the watch", async (t) => {
    const s = await windows(t);
    await s.mount({ isShell: true });
    const [c, r] = await s.get("[t.term.cols, t.term.rows]");
    for (let i = 0; i < 5; i++) {
      await s.page.evaluate((id) => tile(id).layout(12), ID);
      await s.run(50);
    }
    await s.run(100);
    assert.deepEqual(await resizes(s), [], "same size: nothing sent");
    await s.page.evaluate((id) => { tile(id).el.style.height = "300px"; tile(id).layout(14); }, ID);
    await s.run(79);
    assert.deepEqual(await resizes(s), []);
    await s.run(1);
    const [c2, r2] = await s.get("[t.term.cols, t.term.rows]");
    assert.ok(c2 < c && r2 < r, `smaller: ${c}x${r} → ${c2}x${r2}`);
    assert.equal(await s.get("t.term.options.fontSize"), 14);
    assert.deepEqual(await resizes(s), [[c2, r2]]);
    // the shell drew nothing yet: the watch from zero nudges 400 ms later
    await s.run(400);
    await s.run(60);
    assert.deepEqual(await resizes(s), [[c2, r2], [c2, r2 - 1], [c2, r2]]);
  });

  test("on a Unix pseudo terminal one size change is one resize, blank screen or not", async (t) => {
    const s = await fresh(t);
    await s.mount();
    await s.run(12000); // booted with a blank screen
    await s.page.evaluate((id) => { tile(id).el.style.height = "300px"; tile(id).layout(14); }, ID);
    await s.run(80);
    const [c2, r2] = await s.get("[t.term.cols, t.term.rows]");
    await s.run(40000);
    assert.deepEqual(await resizes(s), [[c2, r2]]);
    assert.equal(await s.get("t.nudgeIfBlank()"), false);
  });
});

describe("kill", () => {
  test("a killed tile lets every pending timer go and ignores what comes later", async (t) => {
    const s = await fresh(t);
    await s.mount({ cwd: "/home/ana" }, { autoTrustHome: true });
    await s.data(TRUST);
    await s.run(360); // trust answered: Enter is pending; the blank watch is pending
    await s.data("esc to interrupt"); // a reading is pending
    await s.page.evaluate((id) => tile(id).layout(16), ID); // a fit is pending
    await s.clearLog();
    await s.page.evaluate((id) => tile(id).kill(), ID);
    assert.deepEqual(await s.calls("pty_kill"), [{ id: ID }]);
    await s.page.evaluate((id) => {
      const t = tile(id);
      t.data("more output");
      t.exited(null);
      t.setStatus("idle");
      t.markSeen();
      t.layout(12);
      t.focus();
      t.kill();
    }, ID);
    await s.run(60000);
    assert.deepEqual(await s.page.evaluate(() => stand.calls.map((c) => c.cmd)), ["pty_kill"]);
    assert.deepEqual(await s.events(), []);
    assert.equal(await s.get("t.el.querySelector('.xterm')"), null, "the view is gone");
  });

  test("a tile killed while its command is looked up never spawns", async (t) => {
    const s = await fresh(t);
    await s.page.evaluate(() => (stand.delays.latest_session_id = 500));
    await s.page.evaluate((id) => { window.started = mount({ id, continueLatest: true }); }, ID);
    await s.run(100);
    await s.page.evaluate((id) => tile(id).kill(), ID);
    await s.run(1000);
    await s.page.evaluate(() => window.started);
    assert.deepEqual(await s.calls("pty_spawn"), []);
    assert.ok(!(await s.events()).some((e) => e.startsWith("log tile open")));
  });
});
