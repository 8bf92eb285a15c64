import { describe, expect, test } from "vitest";
import { namingOf } from "./naming";

describe("a new tile's name and title", () => {
  // [options beyond the folder, name, title, pinned, title still to improve, status]
  test.each<[Record<string, unknown>, string, string, boolean, boolean, string]>([
    [{ name: "api", isShell: false }, "api", "api", false, false, "busy"],
    [{ name: "api", isShell: true }, "api (shell)", "api (shell)", false, false, "idle"],
    [{ name: "shell", isShell: true }, "shell", "shell", false, false, "idle"],
    [{ name: "api", isShell: false, title: "Fix login" }, "api", "Fix login", false, true, "busy"],
    [{ name: "api", isShell: false, title: "Mine", userNamed: true }, "api", "Mine", true, false, "busy"],
    [{ name: "api", isShell: false, title: "", userNamed: true }, "api", "api", false, false, "busy"],
  ])("%j", (more, name, title, pinned, dirty, status) => {
    const n = namingOf({ id: "t", cwd: "/w", wall: "", name: "", isShell: false, ...more });
    expect([n.name, n.title, n.pinnedTitle, n.userNamed, n.titleDirty, n.status]).toEqual([name, title, pinned, pinned, dirty, status]);
  });
});
