import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { acknowledge } from "./ack";
import { stubBridge, type BridgeCall } from "../../../tests/renderer/support/bridge";

let calls: BridgeCall[];

beforeEach(() => {
  calls = stubBridge((_cmd, args) => {
    if (args.id === "gone") throw "no tile";
    return null;
  });
});
afterEach(() => vi.unstubAllGlobals());

const tick = () => new Promise((r) => setTimeout(r, 0));

describe("acknowledgements", () => {
  it("sends the chunks parsed in one task as one call per session, the units summed", async () => {
    acknowledge("a", 16384);
    acknowledge("b", 5);
    acknowledge("a", 100);
    expect(calls).toHaveLength(0);
    await tick();
    expect(calls).toEqual([
      { cmd: "pty_ack", args: { id: "a", bytes: 16484 } },
      { cmd: "pty_ack", args: { id: "b", bytes: 5 } },
    ]);
    acknowledge("a", 7);
    await tick();
    expect(calls.at(-1)).toEqual({ cmd: "pty_ack", args: { id: "a", bytes: 7 } });
    expect(calls).toHaveLength(3);
  });

  it("swallows a host that refuses", async () => {
    acknowledge("gone", 1);
    await tick();
    await tick();
    expect(calls).toHaveLength(1);
  });
});
