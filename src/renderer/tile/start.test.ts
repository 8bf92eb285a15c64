// @vitest-environment jsdom
// A Claude tile's start with a saved conversation, and how its end tells a resume that the
// agent refused from a session that simply ended.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { makeTile, recordingHost, standIn, type Answer, type Call } from "../../../tests/renderer/support/agent_fixture";
import { FRAME_MS } from "./status";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

async function started(transcript: Answer, o: { resume?: string | null; continueLatest?: boolean } = { resume: "sess-1" }) {
  const calls: Call[] = standIn({ transcript_mtime: transcript, latest_session_id: () => "newest" });
  const host = recordingHost();
  const t = makeTile(o, host);
  await t.start();
  const spawn = calls.find((c) => c.cmd === "pty_spawn");
  const args = (spawn?.args.a as { args: string[] } | undefined)?.args ?? [];
  const resumed = args.includes("--resume") ? args[args.indexOf("--resume") + 1] : null;
  return { t, host, calls, resumed };
}

describe("a saved conversation at start", () => {
  it("is resumed while its transcript is there", async () => {
    const { t, host, resumed } = await started(() => 1700000000.5);
    expect([resumed, t.session.resumed, t.resumeId]).toEqual(["sess-1", "sess-1", "sess-1"]);
    expect(host.rec.logs.some((l) => l.endsWith("(resume)"))).toBe(true);
    t.kill();
  });

  it("without a transcript (it never got a prompt) the agent starts fresh at once", async () => {
    const { t, host, resumed } = await started(() => null);
    t.claudeSessionId = null;
    expect([resumed, t.session.resumed, t.resumeId]).toEqual([null, null, null]);
    expect(host.rec.logs).toContain(`tile ${t.id.slice(0, 8)}: saved conversation has no transcript, starting fresh`);
    expect(host.rec.logs.some((l) => l.endsWith("(resume)"))).toBe(false);
    t.kill();
  });

  it("a look-up that fails leaves the resume to the agent", async () => {
    const { t, resumed } = await started(() => {
      throw new Error("no answer");
    });
    expect(resumed).toBe("sess-1");
    t.kill();
  });

  it("continuing the folder's newest conversation passes it on", async () => {
    const { t, resumed } = await started(() => null, { resume: null, continueLatest: true });
    expect([resumed, t.session.resumed]).toEqual(["newest", "newest"]);
    t.kill();
  });
});

// The agent's answer to a resume of a conversation that is not there, as it draws it.
const gone = "\x1b[31mNo\x1b[4Gconversation\x1b[17Gfound\x1b[23Gwith\x1b[28Gsession\x1b[36GID:\x1b[40Gsess-1\x1b[39m\r\n";

describe("the end of a resumed session", () => {
  it.each<[string, (t: { data(s: string): void }) => Promise<void>, boolean]>([
    ["the refusal, then the end at once", async (t) => t.data(gone), true],
    [
      "the refusal, then quiet long enough for the screen to be read before the end",
      async (t) => {
        t.data(gone);
        await vi.advanceTimersByTimeAsync(FRAME_MS + 2000);
      },
      true,
    ],
    [
      "the refusal in pieces, then the terminal reset",
      async (t) => {
        t.data(gone.slice(0, 20));
        await vi.advanceTimersByTimeAsync(FRAME_MS);
        t.data(gone.slice(20));
        t.data("\x1b[?25h\x1b[?2004l\x1b[?1004l".repeat(20));
        await vi.advanceTimersByTimeAsync(500);
      },
      true,
    ],
    [
      "a session that ran and ended",
      async (t) => {
        t.data("\u276f \r\n? for shortcuts\r\n");
        await vi.advanceTimersByTimeAsync(1000);
      },
      false,
    ],
  ])("%s", async (_what, run, refused) => {
    const { t, host } = await started(() => 1700000000.5);
    await run(t);
    t.exited(null);
    const failed = host.rec.events.includes(`resumeFailed ${t.id.slice(0, 8)}`);
    expect([failed, t.dom.dead.hidden]).toEqual([refused, refused]);
    t.kill();
  });

  it("a fresh session printing those words ends as any other", async () => {
    const { t, host } = await started(() => null, { resume: null });
    t.data(gone);
    t.exited(null);
    expect(host.rec.events.some((e) => e.startsWith("resumeFailed"))).toBe(false);
    expect(t.dom.dead.hidden).toBe(false);
    t.kill();
  });
});

describe("the end panel and sub line of an ended tile", () => {
  const panel = (t: { dom: { dead: HTMLElement; sub: HTMLElement } }) => [
    t.dom.dead.querySelector(".dead-detail")?.textContent,
    [...t.dom.dead.querySelectorAll("button")].map((b) => b.textContent),
  ];

  it.each<[string, number | null, string, string[]]>([
    ["a session that never got a prompt", null, "No conversation was started.", ["Start fresh"]],
    ["a session whose conversation is on disk", 1700000000.5, "The conversation can be continued.", ["Continue where it left off", "Start fresh"]],
  ])("%s", async (_what, transcript, detail, buttons) => {
    const { t } = await started(() => transcript, { resume: null });
    t.handleHook("SessionStart", { session_id: "sess-2" });
    t.exited(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(panel(t)).toEqual([detail, buttons]);
    t.kill();
  });

  it("a shell speaks of a shell", () => {
    standIn();
    const t = makeTile({ isShell: true, name: "shop" });
    t.exited(null);
    expect(t.dom.sub.textContent).toBe("ended   shell ended   ~/shop");
    expect(panel(t)).toEqual(["The shell ended.", ["Start fresh"]]);
    t.kill();
  });
});
