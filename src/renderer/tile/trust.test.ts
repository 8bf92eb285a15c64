// @vitest-environment jsdom
// The agent's folder-trust question in the home folder, as the real agent draws it: once
// the wall has answered it, the redrawn question must not leave the tile "waiting".
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, expect, it, vi } from "vitest";
import { makeTile, recordingHost, standIn } from "../../../tests/renderer/support/agent_fixture";

// jsdom gives the module no file address; tests run from the repository's root.
const fixture = (name: string) => readFileSync(join(process.cwd(), "src/renderer/tile/fixtures", name + ".ansi"), "utf8");

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

it("answers the question, and the screen after it reads idle", async () => {
  vi.useFakeTimers();
  const calls = standIn();
  const t = makeTile({ cwd: "/home/ana" }, recordingHost({ autoTrustHome: true, homeDir: "/home/ana" }));
  try {
    t.data(fixture("trust_home"));
    await vi.advanceTimersByTimeAsync(400);
    expect(t.status).toBe("waiting");
    // The agent moves the mark at once: it redraws the two entries.
    t.data("\x1b[2A\r\x1b[2G No, exit\r\x1b[2G\u276f Yes, I trust this folder\r\r\n\r\n");
    await vi.advanceTimersByTimeAsync(260);
    // (the terminal view also answers the agent's own queries; those are not keys)
    const keys = calls.filter((c) => c.cmd === "pty_write").map((c) => c.args.data).filter((d) => d === "\x1b[B" || d === "\r");
    expect(keys).toEqual(["\x1b[B", "\r"]);
    // Then, answered, it draws its prompt screen and its SessionStart hook arrives, before
    // the screen has been quiet long enough to be read.
    t.data(fixture("welcome"));
    t.handleHook("SessionStart", { session_id: "s-1" });
    expect(t.status).toBe("idle");
    // The reading that follows must not take the old question for the screen.
    await vi.advanceTimersByTimeAsync(2000);
    expect(t.status).toBe("idle");
  } finally {
    t.kill();
  }
});
