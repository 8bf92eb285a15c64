// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = { cmd: string; args: Record<string, unknown> };
let calls: Call[];

// A fresh copy of the module for each page: it reads the page's answers once.
async function pageWith(block: string | null): Promise<typeof import("./platform")> {
  document.head.innerHTML = block === null ? "" : `<script type="application/json" id="page-answers">${block}</script>`;
  vi.resetModules();
  return import("./platform");
}

beforeEach(() => {
  calls = [];
  window.__zelkwall = {
    invoke: (cmd, args) => {
      calls.push({ cmd, args });
      return Promise.resolve(`host:${cmd}`);
    },
  };
});
afterEach(() => {
  delete window.__zelkwall;
});

describe("the answers the shell put into the page", () => {
  it("answer the first call of each read, once, without a round trip; later calls ask the host", async () => {
    const { invoke } = await pageWith(JSON.stringify({ state_get: { tiles: [1] }, hook_port: 7790, home_dir: "" }));
    expect(await invoke("state_get")).toEqual({ tiles: [1] });
    expect(document.getElementById("page-answers")).toBeNull();
    expect(await invoke("hook_port")).toBe(7790);
    expect(await invoke("home_dir")).toBe("");
    expect(calls).toEqual([]);
    expect(await invoke("state_get")).toBe("host:state_get");
    expect(await invoke("app_version")).toBe("host:app_version");
    expect(calls.map((c) => c.cmd)).toEqual(["state_get", "app_version"]);
  });

  it("leave a call with arguments to the host", async () => {
    const { invoke } = await pageWith(JSON.stringify({ log_line: null }));
    expect(await invoke("log_line", { line: "x" })).toBe("host:log_line");
    expect(calls).toEqual([{ cmd: "log_line", args: { line: "x" } }]);
  });

  it.each([
    ["no block", null],
    ["broken JSON", "{state_get"],
    ["not an object", "[1,2]"],
    ["null", "null"],
  ])("with %s every call asks the host", async (_, block) => {
    const { invoke } = await pageWith(block);
    expect(await invoke("state_get")).toBe("host:state_get");
    expect(calls.map((c) => c.cmd)).toEqual(["state_get"]);
  });
});
