// @vitest-environment jsdom
// A tile that comes back after the web process died takes its running session over: no
// program is started, the session's recent output is drawn again, and input goes on.
import { afterEach, describe, expect, it } from "vitest";
import { makeTile, recordingHost, settle, standIn } from "../../../tests/renderer/support/agent_fixture";

afterEach(() => document.body.replaceChildren());

// Waits until the view has parsed everything written to it so far.
const parsed = (t: ReturnType<typeof makeTile>) => new Promise<void>((r) => t.term.write("", r));

describe("taking a running session over", () => {
  it("attaches instead of spawning, draws only the replay and sends none of the view's answers to it", async () => {
    const calls = standIn();
    const host = recordingHost();
    const t = makeTile({ isShell: true, attach: true }, host);
    try {
      const started = t.start();
      // Output sent before the replay is in it: drawn once, from the replay.
      t.data("early ");
      await started;
      expect(calls.map((c) => c.cmd)).toEqual(["pty_attach"]);
      expect(calls[0]!.args).toEqual({ id: t.id, cols: t.term.cols, rows: t.term.rows });
      expect(host.rec.logs).toEqual([`tile attach ${t.id.slice(0, 8)} shell in /home/ana/shop`]);

      // The replay holds a cursor-position query the program made long ago.
      const replay = "early line\r\n$ \x1b[6n";
      t.replayed(replay, false);
      t.data("live");
      await parsed(t);
      await settle();
      expect(t.screenText().split("\n").slice(0, 2)).toEqual(["early line", "$ live"]);
      expect(calls.filter((c) => c.cmd === "pty_write")).toEqual([]);
      const acks = calls.filter((c) => c.cmd === "pty_ack").map((c) => c.args.bytes as number);
      expect(acks.reduce((a, b) => a + b, 0)).toBe(replay.length + "live".length);

      t.term.input("ls\r");
      expect(calls.filter((c) => c.cmd === "pty_write").map((c) => c.args.data)).toEqual(["ls\r"]);
      expect(t.status).not.toBe("exited");
    } finally {
      t.kill();
    }
  });

  it("shows the end of a session that ended meanwhile, and starts afresh when the session is gone", async () => {
    standIn();
    const ended = makeTile({ isShell: true, attach: true });
    let fresh: ReturnType<typeof makeTile> | null = null;
    try {
      await ended.start();
      ended.replayed("bye\r\n", true);
      expect(ended.status).toBe("exited");

      const calls = standIn({ pty_attach: () => Promise.reject("no tile") });
      fresh = makeTile({ isShell: true, attach: true });
      await fresh.start();
      expect(calls[0]!.cmd).toBe("pty_attach");
      expect(calls.at(-1)!.cmd).toBe("pty_spawn");
      fresh.data("new shell");
      await parsed(fresh);
      expect(fresh.screenText()).toContain("new shell");
    } finally {
      ended.kill();
      fresh?.kill();
    }
  });

  it("keeps an agent tile's conversation: no transcript look-up, and its id is the one saved and resumed", async () => {
    const calls = standIn();
    const host = recordingHost();
    const t = makeTile({ isShell: false, attach: true, resume: "conv-1" }, host);
    try {
      await t.start();
      expect(calls.map((c) => c.cmd)).toEqual(["pty_attach"]);
      // The agent told its session id to the page that died; the saved one stands for it.
      expect(t.claudeSessionId).toBe("conv-1");
      t.replayed("> ", false);
      t.exited(0);
      expect(host.rec.events).not.toContain(`resumeFailed ${t.id.slice(0, 8)}`);
      await settle();
      expect(calls.filter((c) => c.cmd === "transcript_mtime").map((c) => c.args.sessionId)).toEqual(["conv-1"]);
    } finally {
      t.kill();
    }
  });
});
