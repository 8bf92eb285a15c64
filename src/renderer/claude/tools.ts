// The sub-line label of a running tool, from a PreToolUse hook's tool name and input.

import { shorten } from "./shorten";
import { fieldText } from "./values";

// The part of a path after its last "\" or "/" (empty when the path ends with one).
export function fileName(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return path.slice(cut + 1);
}

export function toolLabel(tool: string, input: unknown): string {
  switch (tool) {
    case "Bash":
      return "Bash: " + shorten(fieldText(input, "command"), 38);
    case "Edit":
    case "Write":
    case "Read":
      return tool + ": " + fileName(fieldText(input, "file_path"));
    case "Task":
    case "Agent":
      return "Agent: " + shorten(fieldText(input, "description"), 30);
    case "Grep":
    case "Glob":
      return tool + ": " + shorten(fieldText(input, "pattern"), 24);
    default:
      return tool;
  }
}
