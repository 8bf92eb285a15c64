// What a hook event from the agent does to a tile, as plain data the tile then applies.

import { shorten } from "./shorten";
import { toolLabel } from "./tools";
import { asObject, fieldText, hasKey } from "./values";

export type TileStatus = "idle" | "busy" | "waiting" | "exited";

// A title that the naming run must never replace (2^53 - 1).
export const PINNED_AT = Number.MAX_SAFE_INTEGER;

export const FIRST_PROMPT_WIDTH = 68;
export const RENAME_WIDTH = 48;

// The tile fields a hook event reads.
export interface HookTileView {
  claudeSessionId: string | null;
  status: TileStatus;
  lastPrompt: string | null;
  pinnedTitle: boolean;
  // A prompt was submitted and its turn has not ended yet.
  turnOpen: boolean;
}

// The tile fields a hook event may write, besides its session id and status.
export interface HookFields {
  tool?: string;
  finished?: boolean;
  lastPrompt?: string;
  title?: string;
  titleDirty?: boolean;
  lastTitleAt?: number;
  turnOpen?: boolean;
}

// Apply in this order: store `sessionId`, assign `fields` (then report a new session id or
// last prompt for saving), then set `status` through the tile's status setter. The header is redrawn whatever came out.
export interface HookOutcome {
  sessionId: string | null; // a new Claude session id, or null when unchanged
  fields: HookFields;
  status: TileStatus | null; // null: leave the status as it is
}

// Notification types that do not mean the agent waits for the user.
const QUIET_NOTIFICATIONS = new Set(["idle_prompt", "auth_success"]);

export function hookOutcome(event: string, body: unknown, tile: Readonly<HookTileView>): HookOutcome {
  const b = asObject(body);
  const sid = hasKey(b, "session_id") ? b.session_id : undefined;
  const sessionId = typeof sid === "string" && sid !== "" && sid !== tile.claudeSessionId ? sid : null;
  const out: HookOutcome = { sessionId, fields: {}, status: null };
  // An ended tile only learns its session id, so that a resume finds the conversation.
  if (tile.status === "exited") return out;

  switch (event) {
    case "UserPromptSubmit": {
      out.fields.tool = "";
      out.fields.turnOpen = true;
      out.status = "busy";
      const prompt = fieldText(b, "prompt").trim();
      if (prompt !== "") {
        out.fields.lastPrompt = prompt;
        if (!tile.lastPrompt && !tile.pinnedTitle) {
          out.fields.title = shorten(prompt, FIRST_PROMPT_WIDTH);
          out.fields.titleDirty = true;
          out.fields.lastTitleAt = 0;
        }
      }
      break;
    }
    case "PreToolUse":
      out.fields.tool = toolLabel(fieldText(b, "tool_name"), hasKey(b, "tool_input") ? b.tool_input : undefined);
      out.status = "busy";
      break;
    case "PostToolUse":
      out.fields.tool = "";
      out.status = "busy";
      break;
    case "Notification":
      if (!QUIET_NOTIFICATIONS.has(fieldText(b, "notification_type"))) {
        out.fields.tool = "";
        out.status = "waiting";
      }
      break;
    // A turn that failed (no account, no service) ends as a finished one does.
    case "Stop":
    case "StopFailure":
      out.fields.tool = "";
      // The screen may have shown the finished turn as idle before this event came.
      if ((tile.status !== "idle" || tile.turnOpen) && tile.lastPrompt) out.fields.finished = true;
      out.fields.turnOpen = false;
      out.fields.titleDirty = true;
      out.status = "idle";
      break;
    case "SessionStart":
      out.fields.tool = "";
      out.fields.turnOpen = false;
      out.status = "idle";
      break;
  }
  return out;
}

// The title a rename post sets, or null when the post changes nothing.
export function renameTitle(body: unknown): string | null {
  const b = asObject(body);
  const title = hasKey(b, "title") ? b.title : undefined;
  if (typeof title !== "string") return null;
  const t = shorten(title, RENAME_WIDTH);
  return t === "" ? null : t;
}
