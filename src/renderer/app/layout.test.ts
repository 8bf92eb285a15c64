// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { columnsFor } from "./layout";
import { asTile, makeWall, shell, type Wall } from "../../../tests/renderer/support/wall_fixture";

afterEach(() => {
  vi.useRealTimers();
});

const wallEl = () => document.getElementById("wall")!;

async function wallWith(n: number, saved: Record<string, unknown> = {}): Promise<Wall> {
  const w = makeWall(saved);
  for (let i = 0; i < n; i++) await w.app.open(shell(`/p/${i}`));
  return w;
}

describe("grid", () => {
  it.each([
    [0, 1],
    [1, 1],
    [2, 2],
    [4, 2],
    [5, 3],
    [9, 3],
    [10, 4],
    [16, 4],
    [17, 5],
    [30, 5],
  ])("%i visible tiles give %i columns", (n, cols) => {
    expect(columnsFor(n)).toBe(cols);
  });

  it("counts only the current tab's tiles, hides the others and lays out only the shown ones", async () => {
    const w = await wallWith(0);
    for (const [i, wall] of ["", "B", "", "B", "B"].entries()) await w.app.open(shell(`/p/${i}`, { wall }));
    w.app.showWall("");
    const [a, b, c, d, e] = w.tiles();
    expect(w.app.visible()).toEqual([a, c]);
    expect(wallEl().style.gridTemplateColumns).toBe("repeat(2, minmax(0, 1fr))");
    expect(w.tiles().map((t) => t.el.hidden)).toEqual([false, true, false, true, true]);

    for (const t of w.tiles()) t.fontSize = 0;
    w.app.relayout();
    expect(w.tiles().map((t) => t.fontSize)).toEqual([11.5, 0, 11.5, 0, 0]);

    w.app.showWall("B");
    expect(w.app.visible()).toEqual([b, d, e]);
    expect(wallEl().style.gridTemplateColumns).toBe("repeat(2, minmax(0, 1fr))");
    expect(wallEl().classList.contains("empty")).toBe(false);

    w.app.showWall("nowhere");
    expect(wallEl().classList.contains("empty")).toBe(true);
    expect(wallEl().style.gridTemplateColumns).toBe("repeat(1, minmax(0, 1fr))");
    expect(w.tiles().every((t) => t.el.hidden)).toBe(true);
  });
});

describe("zoom and focus", () => {
  it("moves the zoom from A to B, A back at the grid size; the same tile twice unzooms", async () => {
    const w = await wallWith(3, { minFontSize: 12 });
    const [a, b] = w.tiles();
    w.app.toggleZoom(asTile(a!));
    expect(a!.el.classList.contains("zoom")).toBe(true);
    expect(wallEl().classList.contains("zoomed")).toBe(true);
    expect(a!.fontSize).toBe(16);
    expect(w.app.focused).toBe(a);

    w.app.toggleZoom(asTile(b!));
    expect(w.app.zoomed).toBe(b);
    expect(a!.el.classList.contains("zoom")).toBe(false);
    expect([a!.fontSize, b!.fontSize]).toEqual([12, 16]);
    expect(w.tiles().filter((t) => t.el.classList.contains("focus"))).toEqual([b]);

    w.app.toggleZoom(asTile(b!));
    expect(w.app.zoomed).toBeNull();
    expect(wallEl().classList.contains("zoomed")).toBe(false);
    expect(b!.fontSize).toBe(12);

    w.app.toggleZoom(null);
    expect(w.app.zoomed).toBeNull();
    expect(wallEl().querySelectorAll(".zoom")).toHaveLength(0);
  });

  it("focus clears the done mark and gives the terminal the keyboard", async () => {
    const w = await wallWith(2);
    const [a, b] = w.tiles();
    b!.finished = true;
    const before = b!.focused;
    w.app.focus(asTile(b!));
    expect(b!.finished).toBe(false);
    expect(b!.focused).toBe(before + 1);
    expect(a!.el.classList.contains("focus")).toBe(false);
    expect(b!.el.classList.contains("focus")).toBe(true);
  });
});

describe("counts line and window title", () => {
  const titles = (w: Wall) => w.calls.filter((c) => c.cmd === "plugin:window|set_title").map((c) => c.args.title);

  it("counts every tab, shows done only when there is one, and sets the title at every call", async () => {
    const w = await wallWith(0);
    for (const [i, wall] of ["", "", "Other", "Other", ""].entries()) await w.app.open(shell(`/p/${i}`, { wall }));
    w.app.showWall("");
    const [a, b, c, d, e] = w.tiles();
    a!.status = "busy";
    b!.status = "waiting";
    c!.status = "waiting";
    d!.status = "waiting";
    e!.status = "idle";
    w.calls.length = 0;
    w.app.updateCounts();
    const counts = document.getElementById("counts")!;
    expect(counts.textContent).toBe("5 tiles \u00b7 1 working \u00b7 3 waiting for you");
    expect(counts.querySelectorAll("b")).toHaveLength(3);
    expect(titles(w)).toEqual(["Zelkwall (3 waiting for you)"]);

    e!.finished = true;
    for (const t of [b, c, d]) t!.status = "idle";
    w.app.updateCounts();
    expect(counts.textContent).toBe("5 tiles \u00b7 1 working \u00b7 0 waiting for you \u00b7 1 done");
    expect(counts.querySelector("b.done")?.textContent).toBe("1");
    expect(titles(w)).toEqual(["Zelkwall (3 waiting for you)", "Zelkwall"]);
  });

  it("goes on when the window service refuses the title, and logs the refusal once", async () => {
    const w = await wallWith(1);
    const lines: string[] = [];
    window.__zelkwall = {
      invoke: (cmd, args) => {
        // The wall's other calls (its save) are refused too and logged apart.
        if (cmd === "log_line" && String(args.line).startsWith("window title")) lines.push(String(args.line));
        return Promise.reject("no window");
      },
    };
    w.tiles()[0]!.status = "waiting";
    expect(() => w.app.updateCounts()).not.toThrow();
    w.app.updateCounts();
    expect(document.getElementById("counts")!.textContent).toContain("1 waiting for you");
    // The refusal reaches the log through the log's own call, a few turns later.
    await vi.waitFor(() => expect(lines).toEqual(["window title: no window"]));
    await new Promise((r) => setTimeout(r, 20));
    expect(lines).toEqual(["window title: no window"]);
  });
});
