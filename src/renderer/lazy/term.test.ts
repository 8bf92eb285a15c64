// @vitest-environment jsdom
import { expect, it } from "vitest";
import { mediaQueries } from "../../../tests/renderer/support/agent_fixture";

it("gives an opened terminal frames of its own, background ones while it is in the background", async () => {
  const asked: number[] = [];
  window.requestAnimationFrame = (cb: FrameRequestCallback) => {
    asked.push(performance.now());
    return setTimeout(() => cb(performance.now()), 0) as unknown as number;
  };
  window.cancelAnimationFrame = (id: number) => clearTimeout(id);
  mediaQueries();
  const { Terminal, ownFrames } = await import("./term");
  const term = new Terminal({ cols: 20, rows: 5 });
  const mount = document.createElement("div");
  document.body.append(mount);
  term.open(mount);
  let background = 0;
  expect(ownFrames(term, () => (background++, true))).toBe(true);
  await new Promise<void>((done) => term.write("hello\r\n", done));
  // The library asked through the terminal's own frames, which asked the window's.
  await new Promise((r) => setTimeout(r, 20));
  expect(background).toBeGreaterThan(0);
  expect(asked.length).toBeGreaterThan(0);
  // Everything else of the window is the window's own.
  const service = (term as unknown as { _core: { _coreBrowserService: { window: Window } } })._core
    ._coreBrowserService;
  expect(service.window.document).toBe(document);
  expect(service.window.getComputedStyle(mount)).toBeTruthy();
  term.dispose();
});
