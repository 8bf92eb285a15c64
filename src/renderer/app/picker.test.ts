// @vitest-environment jsdom
// The project picker and the closed-tile history: the two sheets that open tiles.
import { afterEach, describe, expect, it } from "vitest";
import { App, mergeState } from "./index";
import { homeRow, pickerRows, pickName } from "./picker";
import { reopenOptions } from "./history";
import type { ProjectEntry } from "../ipc";
import { isOpen, dismiss } from "../sheets";
import { settle, standIn, type Answer } from "../../../tests/renderer/support/agent_fixture";

const HOME = "/home/ana";
const p = (dir: string, keywords = ""): ProjectEntry => ({ dir, name: dir.split("/").pop() as string, keywords });
const PROJECTS = [
  p("/home/ana/code/zeta", "zeta"),
  p("/home/ana/code/api-gateway", "api-gateway"),
  p("/home/ana/alpha", "alpha fastapi"),
  p("/home/ana/code/apis", "apis"),
  p("/home/ana/work/beta", "beta"),
];

describe("picker rows", () => {
  const dirs = (q: string, recents: string[] = []) =>
    pickerRows(homeRow(HOME), PROJECTS, q, recents, (a, b) => a.localeCompare(b)).map((r) => r.dir);

  const cases: [string, string, string[], string[]][] = [
    ["no query: home, recent, then by name", "", ["/home/ana/work/beta"], [HOME, "/home/ana/work/beta", "/home/ana/alpha", "/home/ana/code/api-gateway", "/home/ana/code/apis", "/home/ana/code/zeta"]],
    [
      "folder matches first, then recent, then shorter",
      " API ",
      ["/home/ana/code/api-gateway"],
      ["/home/ana/code/api-gateway", "/home/ana/code/apis", "/home/ana/alpha"],
    ],
    ["nothing matches", "qqq", [], []],
  ];
  for (const [what, q, recents, want] of cases) it(what, () => expect(dirs(q, recents)).toEqual(want));

  it("the home row matches its keyword", () => {
    const rows = pickerRows(homeRow("/u/ana"), [p("/srv/shop", "shop"), p("/srv/homepage", "homepage")], "home", []);
    expect(rows.map((r) => r.dir)).toEqual(["/srv/homepage", "/u/ana"]);
  });

  it("names a tile after its folder, the home folder \"home\"", () => {
    expect([pickName(HOME, HOME), pickName(HOME + "/", HOME), pickName("/home/ana/code/shop/", HOME), pickName("C:\\src\\app", "")]).toEqual([
      "home",
      "home",
      "shop",
      "app",
    ]);
  });
});

const FRAME = `<main id="wall"></main><div id="veil" hidden></div><div id="sheet" hidden><div id="sheetBox"></div></div>`;

function wall(answers: Record<string, Answer>, saved: Record<string, unknown> = {}) {
  document.body.innerHTML = FRAME;
  const calls = standIn(answers);
  const app = new App();
  app.state = mergeState(saved);
  app.homeDir = HOME;
  const opened: Record<string, unknown>[] = [];
  (app as unknown as { open: (o: Record<string, unknown>) => Promise<unknown> }).open = async (o) => {
    opened.push(o);
    return null;
  };
  return { app, calls, opened };
}

const list = () => [...document.querySelectorAll<HTMLButtonElement>("#pickList button")];
const rowNames = () => list().map((b) => b.firstChild?.textContent);
const key = (k: string, shiftKey = false) =>
  document.getElementById("pickSearch")?.dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true }));
const type = (text: string) => {
  const s = document.getElementById("pickSearch") as HTMLInputElement;
  s.value = text;
  s.dispatchEvent(new Event("input"));
};

afterEach(() => dismiss());

describe("the project picker", () => {
  it("lists, filters, moves and opens by keys", async () => {
    const { app, opened } = wall({ list_projects: () => PROJECTS }, { recents: ["/home/ana/code/zeta"] });
    app.picker.open(false);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("New tile");
    expect(list().map((b) => [b.textContent, b.disabled])).toEqual([["Looking for projects\u2026", true]]);
    expect(document.activeElement?.id).toBe("pickSearch");
    await settle();
    expect(rowNames()).toEqual(["~", "zeta", "alpha", "api-gateway", "apis", "beta"]);
    expect(list()[0]?.querySelector("small")?.textContent).toBe("home session");
    expect(list()[1]?.querySelector("small")?.textContent).toBe("~/code/zeta \u00b7 recent");

    key("ArrowDown");
    key("ArrowDown");
    key("ArrowUp");
    expect(list().findIndex((b) => b.classList.contains("sel"))).toBe(1);
    type("api");
    expect(list().findIndex((b) => b.classList.contains("sel"))).toBe(0);
    key("ArrowDown");
    key("Enter", true);
    expect(opened).toEqual([{ cwd: "/home/ana/code/api-gateway", name: "api-gateway", isShell: true }]);
    expect(isOpen()).toBe(false);
  });

  it("the kind switch, a click on a row, and the home row before the listing answers", async () => {
    let answer: (v: unknown) => void = () => {};
    const { app, opened } = wall({ list_projects: () => new Promise((r) => (answer = r)) });
    app.picker.open(true);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("New shell");
    expect(document.querySelector("#pickKind .on")?.textContent).toBe("Shell");
    type("ho");
    expect(rowNames()).toEqual(["~"]);
    answer(PROJECTS);
    await settle();
    type("");
    expect(rowNames()).toHaveLength(6);
    (document.querySelector('#pickKind [data-kind="claude"]') as HTMLButtonElement).click();
    expect(document.querySelector("#pickKind .on")?.textContent).toBe("Claude");
    list()[0]?.click();
    expect(opened).toEqual([{ cwd: HOME, name: "home", isShell: false }]);
  });

  it("a failed listing leaves the home row; no rows, and Enter does nothing", async () => {
    const { app, opened } = wall({
      list_projects: () => {
        throw "walk failed";
      },
    });
    app.picker.open(false);
    await settle();
    expect(rowNames()).toEqual(["~"]);
    type("nothing-like-this");
    expect(list().map((b) => [b.textContent, b.disabled])).toEqual([["No projects found. Choose a folder below.", true]]);
    key("ArrowDown");
    key("Enter");
    expect(opened).toEqual([]);
    expect(isOpen()).toBe(true);
  });

  it("a picker closed before the listing arrived draws nothing; a second picker is not opened over a sheet", async () => {
    let answer: (v: unknown) => void = () => {};
    const { app, calls } = wall({ list_projects: () => new Promise((r) => (answer = r)) });
    app.picker.open(false);
    app.picker.open(true);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("New tile");
    dismiss();
    answer(PROJECTS);
    await settle();
    expect(document.getElementById("pickList")).toBeNull();
    expect(calls.filter((c) => c.cmd === "list_projects")).toHaveLength(1);
  });

  it("choose a folder: the dialog's folder opens with the current kind; a cancel does nothing", async () => {
    let chosen: string | null = null;
    const { app, calls, opened } = wall({ list_projects: () => [], "plugin:dialog|open": () => chosen });
    app.picker.open(false);
    (document.getElementById("pickBrowse") as HTMLButtonElement).click();
    await settle();
    expect(opened).toEqual([]);
    chosen = "/srv/data/site";
    (document.getElementById("pickBrowse") as HTMLButtonElement).click();
    await settle();
    expect(opened).toEqual([{ cwd: "/srv/data/site", name: "site", isShell: false }]);
    expect(calls.find((c) => c.cmd === "plugin:dialog|open")?.args).toEqual({ directory: true, multiple: false, title: "Open a project folder" });
  });
});

const closed = (more: Record<string, unknown>) => ({
  tileId: "t",
  cwd: "/home/ana/shop",
  name: "shop",
  isShell: false,
  sessionId: null,
  wall: "",
  order: 0,
  title: "Shop Cart",
  userNamed: false,
  lastPrompt: null,
  closedAt: 1,
  ...more,
});

describe("the closed-tile history", () => {
  it("reopen options: resume, continue the newest, or fresh", () => {
    const cases: [Record<string, unknown>, Record<string, unknown>][] = [
      [{ sessionId: "s-1", lastPrompt: "go" }, { resume: "s-1", continueLatest: false, lastPrompt: "go" }],
      [{ lastPrompt: "go" }, { resume: null, continueLatest: true }],
      [{}, { resume: null, continueLatest: false }],
      [{ name: "logs (shell)", isShell: true, title: "", userNamed: true }, { name: "logs", isShell: true, title: null, userNamed: true }],
    ];
    for (const [entry, want] of cases) expect(reopenOptions(closed(entry) as never)).toMatchObject({ carryOver: true, cwd: "/home/ana/shop", ...want });
  });

  it("lists newest first, escaped; a click reopens in place of the entry", async () => {
    const entries = [
      closed({ tileId: "a", title: "<b>Cart</b>", sessionId: "s-1", lastPrompt: "p".repeat(200) }),
      closed({ tileId: "b", title: "", name: "logs (shell)", isShell: true, cwd: "/var/log" }),
      closed({ tileId: "c", name: "tmp", isShell: true, cwd: "/tmp" }),
    ];
    const { app, calls, opened } = wall({ run_shell: () => ({ code: 0, out: "ok\n", timed_out: false }) }, { closed: entries });
    app.history.open();
    const buttons = [...document.querySelectorAll<HTMLButtonElement>("#historyList button")];
    expect(buttons.map((b) => b.firstChild?.textContent)).toEqual(["<b>Cart</b>", "logs (shell)", "Shop Cart"]);
    expect(buttons[2]?.querySelector("small")?.textContent).toBe("tmp (shell) \u00b7 /tmp");
    expect(document.querySelector("#historyList b")).toBeNull();
    const small = buttons[0]?.querySelector("small");
    expect(small?.innerHTML).toBe("shop \u00b7 ~/shop \u00b7 resumable<br>" + "p".repeat(109) + "\u2026");
    expect(buttons[1]?.querySelector("small")?.textContent).toBe("logs (shell) \u00b7 /var/log");
    buttons[1]?.click();
    await settle();
    expect(calls.find((c) => c.cmd === "run_shell")?.args.line).toBe("[ -d '/var/log' ] && echo ok");
    expect(app.state.closed.map((c) => c.tileId)).toEqual(["a", "c"]);
    expect(opened).toEqual([expect.objectContaining({ cwd: "/var/log", name: "logs", isShell: true, resume: null })]);
    expect(isOpen()).toBe(false);
    await new Promise((r) => setTimeout(r, 200));
    expect(calls.filter((c) => c.cmd === "state_set")).toHaveLength(1);
  });

  it("an entry whose folder is gone starts nothing, says so and stays", async () => {
    const entries = [closed({ tileId: "a", cwd: "/home/ana/gone" }), closed({ tileId: "b" })];
    const { app, calls, opened } = wall({ run_shell: () => ({ code: 1, out: "", timed_out: false }) }, { closed: entries });
    app.history.open();
    const first = document.querySelector<HTMLButtonElement>("#historyList button")!;
    first.click();
    first.click();
    await settle();
    expect(calls.filter((c) => c.cmd === "run_shell")).toHaveLength(1);
    expect(opened).toEqual([]);
    expect(app.state.closed.map((c) => c.tileId)).toEqual(["a", "b"]);
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Folder not found");
    expect(document.querySelector("#sheetBox")?.textContent).toContain("/home/ana/gone is gone, so nothing was started.");
    dismiss();
  });

  it("forget all empties it at once; an empty history says so", () => {
    const { app } = wall({}, { closed: Array.from({ length: 60 }, (_, i) => closed({ tileId: String(i) })) });
    app.history.open();
    (document.getElementById("historyForget") as HTMLButtonElement).click();
    expect(app.state.closed).toEqual([]);
    expect(isOpen()).toBe(false);
    app.history.open();
    expect(document.querySelector("#sheetBox .note")?.textContent).toBe("No closed tiles yet");
  });
});
