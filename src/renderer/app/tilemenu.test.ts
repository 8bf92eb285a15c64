// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isOpen } from "../sheets";
import "./index";
import { makeApp, makeTile, setupPage, teardownPage } from "../../../tests/renderer/support/testpage";

beforeEach(() => {
  setupPage();
});
afterEach(() => teardownPage());

const entries = () => [...document.querySelectorAll<HTMLButtonElement>("#sheetBox .list button")];

describe("tile menu", () => {
  it.each([
    [{}, ["Rename", "Move to tab", "Close tile"]],
    [{ pinnedTitle: true }, ["Rename", "Let Claude name it again", "Move to tab", "Close tile"]],
    [
      { pinnedTitle: true, metrics: [{ label: "x" }], feed: { label: "f" } },
      ["Rename", "Let Claude name it again", "Move to tab", "Clear numbers", "Clear feed", "Close tile"],
    ],
  ])("offers what the tile has: %o", (fields, labels) => {
    const t = makeTile("a", fields);
    const { app } = makeApp({}, [t]);
    app.tileMenu.open(t);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("title a");
    expect(entries().map((b) => b.textContent)).toEqual(labels);
  });

  it("each entry closes the menu first, then acts on the tile", () => {
    const openAtAct: boolean[] = [];
    const seen = () => openAtAct.push(isOpen());
    const t = makeTile("a", {
      pinnedTitle: true,
      metrics: [{ label: "x" }],
      feed: { label: "f" },
      unpinTitle: vi.fn(seen),
      applyMetrics: vi.fn(seen),
      applyFeed: vi.fn(seen),
    });
    const { app, peers } = makeApp({}, [t]);
    for (const fn of [peers.renameTile, peers.moveTileToWall, peers.close]) fn.mockImplementation(seen);
    for (let i = 0; i < 6; i++) {
      app.tileMenu.open(t);
      entries()[i]!.click();
    }
    expect(openAtAct).toEqual([false, false, false, false, false, false]);
    expect(peers.renameTile).toHaveBeenCalledExactlyOnceWith(t);
    expect(t.unpinTitle).toHaveBeenCalledOnce();
    expect(peers.moveTileToWall).toHaveBeenCalledExactlyOnceWith(t);
    expect(t.applyMetrics).toHaveBeenCalledExactlyOnceWith({ clear: true });
    expect(t.applyFeed).toHaveBeenCalledExactlyOnceWith({ clear: true });
    expect(peers.relayout).toHaveBeenCalledTimes(2);
    expect(peers.close).toHaveBeenCalledExactlyOnceWith(t);
  });
});
