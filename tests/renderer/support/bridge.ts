// A recording stand-in for the host's bridge, put behind `window.__zelkwall` for one test.
import { vi } from "vitest";

export interface BridgeCall {
  cmd: string;
  args: Record<string, unknown>;
}

/** Records every call in the returned list and answers what `answer` gives (null by default). */
export function stubBridge(answer: (cmd: string, args: Record<string, unknown>) => unknown = () => null): BridgeCall[] {
  const calls: BridgeCall[] = [];
  vi.stubGlobal("window", {
    __zelkwall: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push({ cmd, args });
        return answer(cmd, args);
      },
    },
  });
  return calls;
}
