// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import "./index";
import type { SetupStage } from "./app";
import { emptyCard, LOGIN_HOST, PRIVACY_LINE } from "./empty";
import { openGuide } from "./guide";
import { makeApp, makeTile, setupPage, teardownPage } from "../../../tests/renderer/support/testpage";

beforeEach(() => {
  setupPage();
});
afterEach(() => teardownPage());

const INSTALL_TEXT = "Anthropic's own installer, about a minute. No Node or npm needed.";
const LOGIN_TEXT = `Opens ${LOGIN_HOST} in your browser. Sign in, or create an account right there. Claude Code needs a Pro or Max plan, or API billing through the Console.`;
const THREE = "Nothing to type. Each button does its step right here, and the list ticks itself off as you go.";

describe("empty card by stage and tab", () => {
  // stage, e-mail, onboarded, tab → title, line, steps as "n:done:button:text"
  const table: [SetupStage, string | null, boolean, string, string, string, string[]][] = [
    ["probing", null, false, "", "Checking this computer", "", []],
    ["probing", null, true, "Work", "Checking this computer", "", []],
    ["needsInstall", null, false, "", "Three steps and you're in", THREE, [`1::Install now:${INSTALL_TEXT}`, `2:::${LOGIN_TEXT}`, "3:::"]],
    ["needsLogin", null, true, "Work", "Three steps and you're in", THREE, ["1:done::Installed on this computer.", `2::Sign in with Claude:${LOGIN_TEXT}`, "3:::"]],
    ["ready", "a@b.c", false, "", "Ready to go", "Signed in as a@b.c", ["1:done::Installed on this computer.", "2:done::Signed in as a@b.c", "3::Choose a folder:"]],
    ["ready", null, false, "", "Ready to go", "Claude Code is installed and signed in.", ["1:done::Installed on this computer.", "2:done::Signed in.", "3::Choose a folder:"]],
    ["ready", "a@b.c", true, "", "No sessions running", "Signed in as a@b.c", []],
    ["ready", null, false, "Work", "This tab is empty", "Claude Code is installed and signed in.", []],
    ["ready", null, true, "Work", "This tab is empty", "Claude Code is installed and signed in.", []],
  ];
  it.each(table)("%s, e-mail %s, onboarded %s, tab '%s'", (stage, email, onboarded, wall, title, line, steps) => {
    const c = emptyCard(stage, email, onboarded, wall);
    expect([c.title, c.line]).toEqual([title, line]);
    expect(c.steps.map((s) => `${s.n}:${s.done ? "done" : ""}:${s.button ?? ""}:${s.n === 3 ? "" : s.text}`)).toEqual(steps);
    expect(c.keys).toBe(stage === "ready");
  });

  it.each([
    ["api_key", "Signed in with an API key"],
    ["oauth_token", "Signed in with an access token"],
  ])("without an e-mail it says how the agent is signed in: %s", (method, text) => {
    const c = emptyCard("ready", null, false, "", method);
    expect([c.line, c.steps[1]?.text]).toEqual([text, text]);
    expect(emptyCard("ready", "a@b.c", false, "", method).line).toBe("Signed in as a@b.c");
  });
});

describe("the empty card", () => {
  const card = () => document.querySelector("#wall > .empty-card");

  it("draws the steps with badges and buttons that do their step, the keys and the privacy line", () => {
    const { app, peers } = makeApp();
    app.setup = { stage: "needsLogin", email: null };
    app.empty.render();
    const c = card()!;
    expect(c.querySelector(".empty-note b")?.textContent).toBe("Three steps and you're in");
    expect([...c.querySelectorAll(".step")].map((s) => [s.className, s.querySelector(".n")?.textContent])).toEqual([
      ["step done", "\u2713"],
      ["step", "2"],
      ["step", "3"],
    ]);
    expect([...c.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["Sign in with Claude"]);
    c.querySelector("button")!.click();
    expect(peers.loginClaude).toHaveBeenCalledOnce();
    expect(c.lastElementChild?.textContent).toBe(PRIVACY_LINE);

    app.setup = { stage: "ready", email: "a@b.c" };
    app.empty.render();
    expect(document.querySelectorAll("#wall > .empty-card")).toHaveLength(1);
    card()!.querySelector("button")!.click();
    expect(peers.openPicker).toHaveBeenCalledExactlyOnceWith(false);
    const keys = card()!.children[2]!;
    expect(keys.textContent).toBe(
      "Ctrl+Shift+N opens a tile \u00b7 click a tile to zoom \u00b7 Ctrl+Shift+1..9 jumps \u00b7 Ctrl+Shift+Enter zooms \u00b7 Esc closes \u00b7 Ctrl+Shift+S stops",
    );
    expect([...keys.querySelectorAll("kbd")].map((k) => k.textContent).slice(0, 6)).toEqual(["Ctrl", "Shift", "N", "Ctrl", "Shift", "1..9"]);
  });

  it("goes while the tab has a tile and comes back when it has none; escapes the e-mail", () => {
    const t = makeTile("a", { wall: "Work" });
    const { app } = makeApp({ currentWall: "Work" }, [t]);
    app.setup = { stage: "ready", email: "<i>x</i>" };
    app.empty.render();
    expect(card()).toBeNull();
    t.wall = "";
    app.empty.render();
    expect(card()?.querySelector(".empty-note")?.textContent).toBe("This tab is emptySigned in as <i>x</i>");
    expect(card()?.querySelector("i")).toBeNull();
  });
});

describe("guide", () => {
  it("opens the guide sheet with its five paragraphs and the keys in order", () => {
    const { app } = makeApp();
    openGuide();
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Zelkwall guide");
    const paras = [...document.querySelectorAll("#sheetBox p")];
    expect(paras.map((p) => p.querySelector("b")?.textContent)).toEqual(["Tiles.", "Keys.", "Numbers and headlines.", "Restart.", "Privacy."]);
    expect(paras[1]!.textContent).toBe(
      "Keys. Ctrl+Shift+N new tile \u00b7 Ctrl+Shift+Alt+N new shell \u00b7 Ctrl+Shift+Enter zoom \u00b7 Esc unzoom or close a sheet \u00b7 " +
        "Ctrl+Shift+1..9 jump to a tile \u00b7 Ctrl+Shift+J next tile waiting for you \u00b7 Ctrl+Shift+S stop Claude \u00b7 " +
        "Ctrl+Shift+W close tile \u00b7 Ctrl+Shift+T new tab \u00b7 Ctrl+Shift+] next tab \u00b7 Ctrl+Shift+Y history \u00b7 " +
        "Ctrl+Shift+, settings \u00b7 F1 this guide.",
    );
  });
});
