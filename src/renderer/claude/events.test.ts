import { describe, expect, it } from "vitest";
import { hookOutcome, renameTitle, type HookTileView } from "./events";

const fresh: HookTileView = { claudeSessionId: null, status: "idle", lastPrompt: null, pinnedTitle: false, turnOpen: false };

describe("hook events", () => {
  it.each<[string, Record<string, unknown>, Partial<HookTileView>, ReturnType<typeof hookOutcome>]>([
    [
      "UserPromptSubmit",
      { prompt: "  fix the\nlogin page  " },
      {},
      { sessionId: null, status: "busy", fields: { tool: "", turnOpen: true, lastPrompt: "fix the\nlogin page", title: "fix the login page", titleDirty: true, lastTitleAt: 0 } },
    ],
    ["UserPromptSubmit", { prompt: "again" }, { lastPrompt: "first" }, { sessionId: null, status: "busy", fields: { tool: "", turnOpen: true, lastPrompt: "again" } }],
    ["UserPromptSubmit", { prompt: "named" }, { pinnedTitle: true }, { sessionId: null, status: "busy", fields: { tool: "", turnOpen: true, lastPrompt: "named" } }],
    ["UserPromptSubmit", { prompt: null }, {}, { sessionId: null, status: "busy", fields: { tool: "", turnOpen: true } }],
    ["UserPromptSubmit", { prompt: 42 }, {}, { sessionId: null, status: "busy", fields: { tool: "", turnOpen: true, lastPrompt: "42", title: "42", titleDirty: true, lastTitleAt: 0 } }],
    ["PreToolUse", { tool_name: "Bash", tool_input: { command: "ls" } }, {}, { sessionId: null, status: "busy", fields: { tool: "Bash: ls" } }],
    ["PreToolUse", {}, {}, { sessionId: null, status: "busy", fields: { tool: "" } }],
    ["PostToolUse", { tool_name: "Bash" }, {}, { sessionId: null, status: "busy", fields: { tool: "" } }],
    ["Notification", { notification_type: "idle_prompt" }, {}, { sessionId: null, status: null, fields: {} }],
    ["Notification", { notification_type: "auth_success" }, {}, { sessionId: null, status: null, fields: {} }],
    ["Notification", { notification_type: "permission_prompt" }, {}, { sessionId: null, status: "waiting", fields: { tool: "" } }],
    ["Notification", {}, {}, { sessionId: null, status: "waiting", fields: { tool: "" } }],
    ["Stop", {}, { status: "busy", lastPrompt: "p" }, { sessionId: null, status: "idle", fields: { tool: "", finished: true, titleDirty: true, turnOpen: false } }],
    ["Stop", {}, { status: "idle", lastPrompt: "p" }, { sessionId: null, status: "idle", fields: { tool: "", titleDirty: true, turnOpen: false } }],
    ["Stop", {}, { status: "busy" }, { sessionId: null, status: "idle", fields: { tool: "", titleDirty: true, turnOpen: false } }],
    // the screen showed the finished turn as idle before its Stop came
    ["Stop", {}, { status: "idle", lastPrompt: "p", turnOpen: true }, { sessionId: null, status: "idle", fields: { tool: "", finished: true, titleDirty: true, turnOpen: false } }],
    // a turn that failed ends like one that finished
    ["StopFailure", {}, { status: "busy", lastPrompt: "p" }, { sessionId: null, status: "idle", fields: { tool: "", finished: true, titleDirty: true, turnOpen: false } }],
    ["StopFailure", {}, { status: "waiting" }, { sessionId: null, status: "idle", fields: { tool: "", titleDirty: true, turnOpen: false } }],
    ["SessionStart", {}, { status: "busy" }, { sessionId: null, status: "idle", fields: { tool: "", turnOpen: false } }],
    ["SubagentStop", {}, { status: "busy" }, { sessionId: null, status: null, fields: {} }],
  ])("%s %j on %j", (event, body, tile, want) => {
    expect(hookOutcome(event, body, { ...fresh, ...tile })).toEqual(want);
  });

  it("stores a new session id, and only a new non-empty one", () => {
    expect(hookOutcome("SessionStart", { session_id: "s2" }, { ...fresh, claudeSessionId: "s1" }).sessionId).toBe("s2");
    expect(hookOutcome("SessionStart", { session_id: "s1" }, { ...fresh, claudeSessionId: "s1" }).sessionId).toBeNull();
    expect(hookOutcome("SessionStart", { session_id: "" }, fresh).sessionId).toBeNull();
    expect(hookOutcome("SessionStart", { session_id: 7 }, fresh).sessionId).toBeNull();
  });

  it("an ended tile learns its session id and nothing else", () => {
    const ended: HookTileView = { ...fresh, status: "exited" };
    expect(hookOutcome("UserPromptSubmit", { session_id: "s9", prompt: "hi" }, ended)).toEqual({ sessionId: "s9", status: null, fields: {} });
    expect(hookOutcome("Stop", {}, { ...ended, lastPrompt: "p" })).toEqual({ sessionId: null, status: null, fields: {} });
  });

  it("a body that is not an object reads as empty", () => {
    expect(hookOutcome("Notification", null, fresh)).toEqual({ sessionId: null, status: "waiting", fields: { tool: "" } });
  });
});

describe("rename", () => {
  it.each([
    [{ title: "  Shop\nE-mails " }, "Shop E-mails"],
    [{ title: "x".repeat(45) + ": " + "y".repeat(13) }, "x".repeat(45) + "…"],
    [{ title: " \t " }, null],
    [{ title: 12 }, null],
    [{}, null],
    [null, null],
  ])("%j → %j", (body, want) => {
    expect(renameTitle(body)).toBe(want);
  });
});
