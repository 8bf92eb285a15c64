// The remote link end to end: the built page in Debian's Chromium pairs from the settings
// sheet with the HTTPS stand-in of the remote API (the stand-in shell forwards remote_* calls
// to it from node), joins the Phoenix-channels stand-in, and a scripted phone opens the key
// box with the code, reads the sealed states of both carriers and steers the wall with sealed
// commands by socket and relayed with push answers. A refused token ends it.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, readFileSync } from "node:fs";
import { extname, join } from "node:path";
import { bundle, cleanup, launch, savedShellTile, SHELL_TILE_HOST, until } from "./lib/page.mjs";
import { startRealtime } from "../fixtures/realtime/server.mjs";
import { startRemoteApi } from "../fixtures/remote_api/stand_in.mjs";
import { TestPhone, sealText } from "../fixtures/phone/phone.mjs";

const DEVICE = "dev-e2e-5f3a9c21";
const CODE = "4F7K2Q";
const TYPES = { ".html": "text/html; charset=utf-8", ".css": "text/css", ".js": "text/javascript", ".svg": "image/svg+xml" };
const PUSH = "/api/remote/push";

let api, rt, dir, server, browser;
before(async () => {
  api = await startRemoteApi();
  rt = await startRealtime();
  api.reply("/api/remote/pair", { status: 200, body: JSON.stringify({ device_id: DEVICE, device_token: "tok-e2e", code: CODE, expires: "in 10 min" }) });
  api.reply(PUSH, { status: 200, body: JSON.stringify({ commands: [], paired: true }) });
  Object.assign(process.env, {
    ZELKWALL_API_BASE: api.base,
    ZELKWALL_PAIR_BASE: `https://127.0.0.1:${api.port}`,
    ZELKWALL_REALTIME_URL: rt.endpoint,
    ZELKWALL_REALTIME_KEY: "test-anon-key",
  });
  dir = await bundle();
  // The shell's policy admits the realtime endpoint's origin for connections; so does this one.
  const csp = `default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self' ${rt.origin}`;
  server = createServer((req, res) => {
    let path = new URL(req.url ?? "/", "http://x").pathname;
    if (path === "/") path = "/index.html";
    let file = join(dir, path);
    if (!file.startsWith(dir + "/") || !existsSync(file)) file = join(dir, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Content-Security-Policy": csp });
    res.end(readFileSync(file));
  });
  await new Promise((ok) => server.listen(0, "127.0.0.1", ok));
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await new Promise((ok) => (server ? server.close(ok) : ok()));
  await rt?.close();
  api?.close();
  cleanup(dir);
});

const tileId = (i) => `00000000-0000-4000-8000-00000000000${i}`;
const saved = (i, wall) => savedShellTile({ tileId: tileId(i), cwd: `/work/p${i}`, name: `p${i}`, wall, order: i });
const HOST = {
  state_get: { openTiles: [saved(0, ""), saved(1, "B"), saved(2, "")], walls: ["B"], currentWall: "" },
  state_set: null,
  log_line: null,
  home_dir: "/home/user",
  app_version: "1.0.8",
  hook_port: 7790,
  exe_location: { path: "/opt/zelkwall/zelkwall", warn: false },
  launch_open: [[], []],
  ...SHELL_TILE_HOST,
};

// Runs in the page before its scripts: the stand-in shell, remote_* forwarded to node.
function fakeHost(answers) {
  const calls = [];
  window.__calls = calls;
  window.__zelkwall = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (cmd.startsWith("remote_")) return window.__remote(cmd, args ?? {}).then((r) => (r.ok ? r.value : Promise.reject(r.error)));
      if (cmd === "plugin:event|listen") return Promise.resolve(null);
      if (!Object.hasOwn(answers, cmd)) return Promise.reject(`command ${cmd} not found`);
      return Promise.resolve(JSON.parse(JSON.stringify(answers[cmd])));
    },
  };
}

async function openWall() {
  const context = await browser.newContext({ viewport: { width: 1200, height: 800 }, colorScheme: "dark" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.exposeFunction("__remote", (cmd, args) =>
    api.call(cmd, args).then(
      (value) => ({ ok: true, value }),
      (error) => ({ ok: false, error: String(error) }),
    ),
  );
  await page.addInitScript(fakeHost, HOST);
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await until(() => page.evaluate(() => window.zelk?.tiles?.length === 3), "the saved tiles");
  const calls = () => page.evaluate(() => window.__calls);
  return { page, context, errors, calls };
}

const writesTo = (calls, id) => calls.filter((c) => c.cmd === "pty_write" && c.args.id === id).map((c) => c.args.data);
const logs = (calls) => calls.filter((c) => c.cmd === "log_line").map((c) => c.args.line);
const pushBodies = () =>
  api
    .requests()
    .filter((r) => r.path === PUSH)
    .map((r) => JSON.parse(r.body));

describe("phone", () => {
  it("pairs, reads the wall on both carriers, steers it and is cut off by a refused token", { timeout: 180_000 }, async () => {
    const { page, context, errors, calls } = await openWall();
    const phone = new TestPhone({ endpoint: rt.endpoint, apikey: "test-anon-key" });
    try {
      // Pairing from the settings sheet.
      await page.click("#btnSettings");
      await page.click("#remoteBox button");
      await until(() => page.evaluate(() => document.querySelector("#remoteBox .pair-code")?.textContent), "the code view");
      assert.equal(await page.textContent("#remoteBox .pair-code"), CODE);
      const img = await page.evaluate(() => {
        const i = document.querySelector("#remoteBox img");
        return { src: i.src, w: i.getBoundingClientRect().width, h: i.getBoundingClientRect().height };
      });
      const bytes = Buffer.from(img.src.split(",")[1], "base64");
      // the encoder rounds its module size down, so the image may come out a pixel short
      assert.ok(Math.abs(bytes.readUInt32BE(16) - 180) <= 1, "a PNG of about 180 px");
      assert.deepEqual([img.w, img.h], [180, 180]);
      const pairs = api.requests().filter((r) => r.path === "/api/remote/pair").map((r) => JSON.parse(r.body));
      assert.deepEqual(pairs[0], { name: "Linux PC", platform: "linux" });
      assert.equal(pairs[1].keep_code, CODE);
      await phone.pairByCode(CODE, DEVICE, pairs[1].key_box);
      assert.equal(phone.key, await page.evaluate(() => window.zelk.state.remoteKey));

      // The remote API gets the sealed state; the phone opens it.
      const first = await until(() => pushBodies().find((b) => b.state), "a push with the state");
      const pushed = await phone.readState(first.state);
      assert.deepEqual(pushed.tiles.map((t) => [t.id, t.wall, t.index]), [[tileId(0), "", 1], [tileId(1), "B", 1], [tileId(2), "", 2]]);

      // On the socket, once a phone is there.
      await until(async () => (await page.evaluate(() => window.zelk.remote.link.joined)) && rt.members(`realtime:wall:${DEVICE}`) === 1, "the wall joined");
      const apikeys = rt.events.filter((e) => e.kind === "connect").map((e) => e.apikey);
      assert.deepEqual(apikeys, ["test-anon-key"]);
      await phone.join();
      await until(() => phone.states.length > 0, "a state on the socket");
      assert.equal(phone.states[0].seq, 1);
      assert.equal(phone.states[0].state.tiles.length, 3);

      // Socket commands: type, press a key, rename, focus; each acknowledged once.
      const pushesBefore = pushBodies().filter((b) => b.state).length;
      await phone.sendSocket("s1", "input", { text: "echo hi", enter: true }, tileId(0));
      await phone.sendSocket("s1", "input", { text: "echo hi", enter: true }, tileId(0));
      await until(async () => writesTo(await calls(), tileId(0)).includes("\r"), "the Enter");
      await phone.sendSocket("s2", "key", { name: "ctrl-c" }, tileId(0));
      await phone.sendSocket("s3", "rename", { name: "Named by phone" }, tileId(1));
      await phone.sendSocket("s4", "focus", {}, tileId(1));
      await until(() => ["s1", "s2", "s3", "s4"].every((id) => phone.acks.includes(id)), "the acks");
      const typed = writesTo(await calls(), tileId(0));
      assert.deepEqual(typed.filter((d) => d.includes("echo hi") || d === "\r" || d === "\x03"), ["\x1b[200~echo hi\x1b[201~", "\r", "\x03"]);
      const wall = await page.evaluate(() => ({
        current: window.zelk.state.currentWall,
        zoomed: window.zelk.zoomed?.id,
        focused: window.zelk.focused?.id,
        title: window.zelk.tiles[1].title,
      }));
      assert.deepEqual(wall, { current: "B", zoomed: tileId(1), focused: tileId(1), title: "Named by phone" });
      await until(() => phone.states.some((s) => s.state.tiles[1].name === "Named by phone"), "the new title on the socket");
      await until(() => pushBodies().filter((b) => b.state).length > pushesBefore, "a push after the socket commands");

      // Bad input on the socket: ignored or logged, and the next command still runs.
      await phone.sendRaw({ id: 7, enc: "x" });
      await phone.sendRaw({ id: "s-raw" });
      await phone.cmd.send({ type: "broadcast", event: "cmd", payload: { id: "s5", enc: await sealText('{"kind":"key"}', Buffer.alloc(32).toString("base64")) } });
      await phone.sendSocket("s6", "key", { name: "y" }, tileId(0));
      await until(() => phone.acks.includes("s6"), "the ack after the bad ones");
      assert.ok(logs(await calls()).includes("remote: socket command did not decrypt"));
      assert.ok(!phone.acks.includes("s5"));
      assert.deepEqual([...new Set(phone.acks)].sort(), ["s1", "s2", "s3", "s4", "s6"]);
      assert.equal(phone.acks.length, 5, "each socket command acknowledged once");

      // Relayed commands with a push answer: open, a broken one, close; each id done once.
      const relayed = [
        await phone.relayed(101, "open", { cwd: "/work/new/", shell: true }),
        { id: 102, tile_id: null, kind: "enc", payload: { enc: await sealText("not json", phone.key) } },
        await phone.relayed(103, "close", {}, tileId(2)),
      ];
      api.queue(PUSH, { status: 200, body: JSON.stringify({ commands: relayed, paired: true }) });
      await until(() => pushBodies().some((b) => b.done.length > 0), "the done ids");
      const tiles = await page.evaluate(() => window.zelk.tiles.map((t) => [t.cwd, t.isShell, t.name]));
      assert.deepEqual(tiles.map((t) => t[0]), ["/work/p0", "/work/p1", "/work/new/"]);
      assert.equal(tiles[2][1], true);
      await until(async () => (await calls()).filter((c) => c.cmd === "state_set").some((c) => c.args.state.closed?.some((x) => x.cwd === "/work/p2")), "the closed tile in the history");
      await new Promise((r) => setTimeout(r, 4500));
      const done = pushBodies().flatMap((b) => b.done);
      assert.deepEqual(done, [101, 102, 103]);

      // A refused token: logged, dropped, the link goes down and no more pushes.
      api.queue(PUSH, { status: 401, body: '{"error":"revoked"}' });
      // a socket command makes the next push tick push at once
      await phone.sendSocket("s7", "refresh");
      await until(async () => (await page.evaluate(() => window.zelk.state.remoteToken)) === "", "the token dropped");
      assert.ok(logs(await calls()).includes('remote: 401 {"error":"revoked"}'));
      await until(() => rt.members(`realtime:wall:${DEVICE}`) === 1, "the wall left its channel");
      const after401 = api.requests().length;
      await new Promise((r) => setTimeout(r, 4500));
      assert.equal(api.requests().length, after401);
      const saved = (await calls()).filter((c) => c.cmd === "state_set").at(-1).args.state;
      assert.equal(saved.remoteToken, "");
      assert.equal(saved.remoteDeviceId, DEVICE);
      assert.deepEqual(errors, []);
    } finally {
      await phone.leave();
      await context.close();
    }
  });
});
