// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { cycleTarget } from "./tabs";
import { asTile, makeWall, settle, shell, type Wall } from "../../../tests/renderer/support/wall_fixture";

const sheetBox = () => document.getElementById("sheetBox")!;
const sheetOpen = () => !document.getElementById("sheet")!.hidden;
const tabButtons = () => [...document.querySelectorAll<HTMLButtonElement>("#walls button")];

// Answers the open askText sheet: a text is typed and OK pressed; null cancels.
async function answer(text: string | null): Promise<void> {
  await settle();
  if (text === null) {
    sheetBox().querySelector<HTMLButtonElement>(".cancel")!.click();
  } else {
    sheetBox().querySelector<HTMLInputElement>("#askText")!.value = text;
    sheetBox().querySelector<HTMLButtonElement>(".ok")!.click();
  }
  await settle();
}

function pick(label: string): void {
  const b = [...sheetBox().querySelectorAll<HTMLButtonElement>(".list button")].find((x) => x.firstChild?.textContent === label);
  if (!b) throw new Error(`no entry ${label}`);
  b.click();
}

async function wallOn(tabs: string[], tileTabs: string[], current = ""): Promise<Wall> {
  const w = makeWall({ walls: tabs, currentWall: current });
  w.app.restoring = true; // opens without switching tabs
  for (const [i, wall] of tileTabs.entries()) await w.app.open(shell(`/p/${i}`, { wall }));
  w.app.restoring = false;
  w.app.renderWalls();
  return w;
}

describe("cycling", () => {
  it.each([
    [["A", "B"], "B", 1, ""],
    [["A", "B"], "B", -1, "A"],
    [["A", "B"], "", -1, "B"],
    [["A", "B"], "", 1, "A"],
    [[], "", 1, ""],
    [[], "", -1, ""],
    [["A"], "gone", 1, ""],
    [["A"], "gone", -1, ""],
    [["A", "B"], "gone", -1, "A"],
  ])("tabs %j, from %j by %i: %j", (walls, current, d, want) => {
    expect(cycleTarget(walls, current, d)).toBe(want);
  });

  it("shows and saves the tab it lands on", async () => {
    const w = await wallOn(["A", "B"], [], "B");
    w.app.cycleWall(1);
    expect(w.app.state.currentWall).toBe("");
    expect(tabButtons().find((b) => b.classList.contains("on"))?.dataset.wall).toBe("");
  });
});

describe("tab bar", () => {
  it("labels Main, escapes names, shows waiting in bold and done with a check mark", async () => {
    const w = await wallOn(["<b>x</b>", "Main"], ["<b>x</b>", "<b>x</b>", "<b>x</b>", ""], "<b>x</b>");
    const [a, b, c] = w.tiles();
    a!.status = "waiting";
    b!.status = "waiting";
    c!.status = "idle";
    c!.finished = true;
    w.app.renderWalls();
    const [main, x, user, plus] = tabButtons();
    expect(main!.textContent).toBe("Main");
    expect(x!.textContent).toBe("<b>x</b> 2 \u27131");
    expect(x!.querySelector("b")!.textContent).toBe("2");
    expect(x!.querySelector("span.done")!.textContent).toBe("\u27131");
    expect(x!.classList.contains("on")).toBe(true);
    expect(main!.classList.contains("on")).toBe(false);
    // A user tab may be called Main: two buttons with that label, each its own tab.
    expect(user!.textContent).toBe("Main");
    expect(user!.dataset.wall).toBe("Main");
    expect(plus!.className).toBe("plus");
    expect(plus!.title).toBe("New tab (Ctrl+Shift+T)");
  });

  it("a right-click on Main opens nothing; on a user tab it opens its menu", async () => {
    await wallOn(["A"], []);
    const ev = () => new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    const e1 = ev();
    tabButtons()[0]!.dispatchEvent(e1);
    expect(e1.defaultPrevented).toBe(true);
    expect(sheetOpen()).toBe(false);
    tabButtons()[1]!.dispatchEvent(ev());
    expect(sheetOpen()).toBe(true);
    expect(sheetBox().querySelector("h2")!.textContent).toBe('Tab "A"');
  });
});

describe("new, rename and remove", () => {
  it("adds a tab only for a new, non-blank name", async () => {
    const w = await wallOn(["A"], []);
    for (const name of ["A", "   ", null]) {
      const p = w.app.newWall();
      await answer(name);
      await p;
      expect(w.app.state.walls).toEqual(["A"]);
      expect(w.app.state.currentWall).toBe("");
    }
    const p = w.app.newWall();
    await answer("  B  ");
    await p;
    expect(w.app.state.walls).toEqual(["A", "B"]);
    expect(w.app.state.currentWall).toBe("B");
  });

  it("renaming the current tab keeps it current and takes its tiles along", async () => {
    const w = await wallOn(["A", "B"], ["A", "B", "A"], "A");
    w.app.tabs.menu("A");
    pick("Rename tab");
    await answer("C");
    expect(w.app.state.walls).toEqual(["C", "B"]);
    expect(w.app.state.currentWall).toBe("C");
    expect(w.tiles().map((t) => t.wall)).toEqual(["C", "B", "C"]);
    expect(w.app.state.openTiles.map((o) => o.wall)).toEqual(["C", "B", "C"]);
    expect(tabButtons().map((b) => b.dataset.wall)).toEqual(["", "C", "B", undefined]);
  });

  it("a cancelled rename changes nothing", async () => {
    const w = await wallOn(["A"], ["A"], "A");
    w.app.tabs.menu("A");
    pick("Rename tab");
    await answer(null);
    expect([w.app.state.walls, w.app.state.currentWall, w.tiles()[0]!.wall]).toEqual([["A"], "A", "A"]);
  });

  it("removing the current tab moves its tiles to Main and shows Main", async () => {
    const w = await wallOn(["A", "B"], ["A", "B", "A"], "A");
    w.app.tabs.menu("A");
    pick("Remove tab");
    expect(w.app.state.walls).toEqual(["B"]);
    expect(w.app.state.currentWall).toBe("");
    expect(w.tiles().map((t) => t.wall)).toEqual(["", "B", ""]);
    expect(w.app.visible()).toEqual([w.tiles()[0], w.tiles()[2]]);
    expect(w.app.state.openTiles.map((o) => o.wall)).toEqual(["", "B", ""]);
  });

  it("removing another tab keeps the current one", async () => {
    const w = await wallOn(["A", "B"], ["A", "B"], "B");
    w.app.tabs.menu("A");
    pick("Remove tab");
    expect(w.app.state.currentWall).toBe("B");
    expect(w.tiles().map((t) => t.wall)).toEqual(["", "B"]);
    expect(w.app.visible()).toEqual([w.tiles()[1]]);
  });
});

describe("moving and switching", () => {
  it("moves a tile and the wall follows it", async () => {
    const w = await wallOn(["A", "B"], ["", ""]);
    const [t] = w.tiles();
    w.app.moveTileToWall(asTile(t!));
    const labels = [...sheetBox().querySelectorAll(".list button")].map((b) => b.textContent);
    expect(labels).toEqual(["Main", "A", "B"]);
    pick("B");
    expect(sheetOpen()).toBe(false);
    expect(t!.wall).toBe("B");
    expect(w.app.state.currentWall).toBe("B");
    expect(w.app.visible()).toEqual([t]);
    expect(w.app.state.openTiles[0]!.wall).toBe("B");
  });

  it("ends the zoom before switching", async () => {
    const w = await wallOn(["A"], ["", ""]);
    const [t] = w.tiles();
    w.app.toggleZoom(asTile(t!));
    w.app.showWall("A");
    expect(w.app.zoomed).toBeNull();
    expect(t!.el.classList.contains("zoom")).toBe(false);
    expect(document.getElementById("wall")!.classList.contains("zoomed")).toBe(false);
  });
});

describe("the keyboard after a tab switch", () => {
  it("goes to the tile last focused on the shown tab, else its first tile, else nowhere", async () => {
    const w = await wallOn(["A", "B"], ["", "A", "A"]);
    const [main, a1, a2] = w.tiles().map(asTile);
    w.app.focus(main!);
    w.app.showWall("A");
    expect(w.app.focused).toBe(a1);
    w.app.focus(a2!);
    w.app.showWall("");
    expect(w.app.focused).toBe(main);
    w.app.showWall("A");
    expect(w.app.focused).toBe(a2);
    expect([...document.querySelectorAll(".tile.focus")]).toEqual([a2!.el]);

    // An empty tab: no tile keeps the keyboard, and no terminal out of sight holds it.
    const input = document.createElement("textarea");
    a2!.el.append(input);
    input.focus();
    w.app.showWall("B");
    expect(w.app.focused).toBeNull();
    expect(document.querySelectorAll(".tile.focus")).toHaveLength(0);
    expect(document.activeElement).not.toBe(input);
  });

  it("keeps a focused tile that moves along, and only marks the tile while a sheet is open", async () => {
    const w = await wallOn(["A"], ["", "", "A"]);
    const [t0, t1] = w.tiles().map(asTile);
    w.app.focus(t1!);
    w.app.moveTileToWall(t1!);
    pick("A");
    expect(w.app.focused).toBe(t1);
    const before = w.tiles().map((t) => t.focused);
    void w.app.newWall(); // a sheet is open while the phone switches tabs
    w.app.showWall("");
    expect(w.app.focused).toBe(t0);
    expect(t0!.el.classList.contains("focus")).toBe(true);
    expect(w.tiles().map((t) => t.focused)).toEqual(before);
    await answer(null);
  });
});

describe("a done mark over a tab switch", () => {
  it("stays when the switch gives the tile the keyboard, also through its next change; a click or Ctrl+digit clears it", async () => {
    const w = await wallOn(["A"], ["", "A", "A"]);
    w.app.keys.bind();
    const [main, a1, a2] = w.tiles();
    for (const t of [a1!, a2!]) t.finished = true;
    w.app.focus(asTile(main!));
    w.app.renderWalls();
    const badge = () => tabButtons().find((b) => b.dataset.wall === "A")!.textContent;
    expect(badge()).toBe("A \u27132");

    w.app.showWall("A");
    expect(w.app.focused).toBe(asTile(a1!));
    expect(a1!.focused).toBeGreaterThan(0);
    w.app.onChange(asTile(a1!)); // the tile reports its next status reading
    w.app.showWall("");
    w.app.showWall("A");
    expect([a1!.finished, badge()]).toEqual([true, "A \u27132"]);

    a1!.el.click();
    expect([a1!.finished, badge()]).toEqual([false, "A \u27131"]);
    w.app.keys.keydown(new KeyboardEvent("keydown", { key: "2", ctrlKey: true, shiftKey: true, bubbles: true }));
    expect([w.app.focused, a2!.finished, badge()]).toEqual([asTile(a2!), false, "A"]);
  });
});
