// @vitest-environment jsdom
// Input the host refuses is logged once, not lost without a word; input for a session that
// is gone or ended is dropped quietly. So is the end of a session that is already gone.
import { afterEach, expect, it } from "vitest";
import { makeTile, recordingHost, settle, standIn } from "../../../tests/renderer/support/agent_fixture";

afterEach(() => document.body.replaceChildren());

it("logs each reason for refused input once, and nothing for a session that is gone", async () => {
  let answer = "input not sent: the program has not read the 64 MiB sent before, and at most 64 MiB may wait";
  standIn({ pty_write: () => Promise.reject(answer) });
  const host = recordingHost();
  const t = makeTile({ isShell: true }, host);
  try {
    t.paste("a very large paste");
    t.paste("another");
    t.term.input("typed");
    await settle();
    expect(host.rec.logs).toEqual([`tile ${t.id.slice(0, 8)}: ${answer}`]);
    answer = "no tile";
    t.send("x");
    await settle();
    expect(host.rec.logs).toHaveLength(1);
  } finally {
    t.kill();
  }
});

it("logs a session that the host would not end, and nothing for one already gone", async () => {
  for (const [answer, logged] of [
    ["cannot signal the session", true],
    ["no tile", false],
  ] as const) {
    standIn({ pty_kill: () => Promise.reject(answer) });
    const host = recordingHost();
    const t = makeTile({ isShell: true }, host);
    t.kill();
    await settle();
    expect(host.rec.logs, answer).toEqual(logged ? [`tile ${t.id.slice(0, 8)}: not ended: ${answer}`] : []);
  }
});
