// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TERM_DARK, TERM_LIGHT } from "../tile";
import "./index";
import { makeApp, makeTile, flush, setupPage, teardownPage, type Answer } from "../../../tests/renderer/support/testpage";
import { pageIsLight } from "./theme";
import { FONT_LIST_LINE, parseFontList, SETTINGS_NOTES } from "./settings";

let calls: ReturnType<typeof setupPage>;
let answers: Record<string, Answer>;
beforeEach(() => {
  answers = {};
  calls = setupPage(answers);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  teardownPage();
});

const q = <E extends Element = HTMLElement>(sel: string) => document.querySelector<E>(`#sheetBox ${sel}`) as E;
const markedOption = (id: string) => [...q<HTMLSelectElement>(`#${id}`).options].filter((o) => o.defaultSelected).map((o) => o.value);
const saved = () => {
  vi.advanceTimersByTime(200);
  const sets = calls.filter((c) => c.cmd === "state_set");
  return sets.length > 0 ? (sets[sets.length - 1]!.args.state as Record<string, unknown>) : null;
};

function choose(id: string, value: string): void {
  const s = q<HTMLSelectElement>(`#${id}`);
  s.value = value;
  s.dispatchEvent(new Event("change", { bubbles: true }));
}

function opened(state: Record<string, unknown> = {}) {
  const a = makeTile("a");
  const b = makeTile("b", { wall: "other" });
  const w = makeApp(state, [a, b]);
  w.app.version = "1.0.8";
  w.app.settings.open();
  return { ...w, a, b };
}

describe("settings sheet", () => {
  it("holds every control in order, with the version, and hands the remote box to its area", () => {
    const { peers } = opened();
    const ids = [...document.querySelectorAll("#sheetBox [id]")].map((e) => e.id);
    expect(ids).toEqual(["sheetTitle", "chkUpd", "theme", "font", "size", "perm", "trust", "login", "meta", "remoteBox", "showLog", "closeSettings"]);
    const labels = [...document.querySelectorAll("#sheetBox .field > label")].map((e) => e.textContent);
    expect(labels).toEqual(["Updates", "Appearance", "Terminal font", "Size", "Permissions in tiles", "Remote (phone app)"]);
    expect(document.querySelector("#sheetBox")!.textContent).toContain(
      "Version 1.0.8. Zelkwall looks for a new version once a day and installs it when you say so.",
    );
    expect([...q("#theme").querySelectorAll("button")].map((b) => [b.textContent, b.classList.contains("on")])).toEqual([
      ["System", true],
      ["Dark", false],
      ["Light", false],
      ["Paper", false],
      ["Paper Dark", false],
    ]);
    expect([...q<HTMLSelectElement>("#size").options].map((o) => o.textContent)).toEqual(["10 pt", "11 pt", "12 pt", "13 pt", "14 pt", "16 pt"]);
    expect(peers.renderRemote).toHaveBeenCalledExactlyOnceWith(q("#remoteBox"));
  });

  it("shows the default size 11.5 as 12 and stores 12 when it is chosen", () => {
    opened();
    expect(markedOption("size")).toEqual(["12"]);
    choose("size", "12");
    expect(saved()?.minFontSize).toBe(12);
  });

  it.each([9, 15, 20])("marks no entry for a stored size %s and keeps it until the user picks one", (size) => {
    const { peers } = opened({ minFontSize: size, fontName: "Iosevka" });
    expect(markedOption("size")).toEqual([]);
    choose("perm", "auto");
    const s = saved();
    expect(s?.minFontSize).toBe(size);
    expect(s?.fontName).toBe("Iosevka");
    choose("size", "14");
    expect(saved()?.minFontSize).toBe(14);
    expect(peers.relayout).toHaveBeenCalledOnce();
  });

  it("tells on Linux that Alt goes as Meta while AltGr still types the layout's characters", () => {
    opened();
    const note = q("#meta").closest(".field, label")?.nextElementSibling?.textContent ?? "";
    expect(note).toBe(SETTINGS_NOTES.meta);
    expect(SETTINGS_NOTES.meta).toContain("AltGr still types");
    expect(SETTINGS_NOTES.meta).not.toContain("needs Alt to type");
  });

  it("the permission mode and the check boxes store their fields and change nothing else", () => {
    const { app, a, peers } = opened({ permissionMode: "acceptEdits", altAsMeta: true });
    expect(markedOption("perm")).toEqual(["acceptEdits"]);
    expect(q<HTMLInputElement>("#meta").checked).toBe(true);
    expect(q<HTMLInputElement>("#trust").checked).toBe(false);
    expect(q<HTMLInputElement>("#login").checked).toBe(true);
    choose("perm", "manual");
    q<HTMLInputElement>("#trust").click();
    q<HTMLInputElement>("#meta").click();
    const s = saved();
    expect([s?.permissionMode, s?.autoTrustHome, s?.altAsMeta]).toEqual(["manual", true, false]);
    expect(app.state.altAsMeta).toBe(false);
    expect(a.term.options).toEqual({});
    expect(peers.relayout).not.toHaveBeenCalled();
    expect(calls.some((c) => c.cmd.startsWith("plugin:"))).toBe(false);
  });

  it("start at sign-in follows the box at once; a failure is logged", async () => {
    opened();
    q<HTMLInputElement>("#login").click();
    await flush();
    expect(saved()?.openAtLogin).toBe(false);
    answers["plugin:autostart|enable"] = { $error: "no autostart folder" };
    q<HTMLInputElement>("#login").click();
    await flush();
    expect(saved()?.openAtLogin).toBe(true);
    const services = calls.filter((c) => c.cmd.startsWith("plugin:autostart") || c.cmd === "log_line");
    expect(services).toEqual([
      { cmd: "plugin:autostart|disable", args: {} },
      { cmd: "plugin:autostart|enable", args: {} },
      { cmd: "log_line", args: { line: "login item: no autostart folder" } },
    ]);
  });

  it("Show log asks the host to open its log file; Close only closes", async () => {
    const { app } = opened();
    q("#showLog").click();
    await flush();
    expect(calls.map((c) => c.cmd).filter((c) => c !== "run_shell")).toEqual(["plugin:opener|open_log"]);
    const before = JSON.stringify(app.state);
    q("#closeSettings").click();
    expect(document.querySelector("#sheet")!.hasAttribute("hidden")).toBe(true);
    expect(JSON.stringify(app.state)).toBe(before);
    expect(saved()).toBeNull();
  });

  it("Check for updates runs the loud check", async () => {
    answers["plugin:updater|check"] = null;
    opened();
    q("#chkUpd").click();
    await flush();
    expect(document.querySelector("#sheetBox h2")?.textContent).toBe("Zelkwall is up to date");
    expect(document.querySelector("#sheetBox")!.textContent).toContain("You are on version 1.0.8.");
  });
});

describe("terminal font", () => {
  const fontconfig = (out: string, code = 0) => (answers["run_shell"] = { code, out, timed_out: false });
  const listed = () => [...q<HTMLSelectElement>("#font").options].map((o) => o.value);
  const CHAIN_TAIL = '"DejaVu Sans", "Noto Sans Symbols 2", "Noto Sans Symbols", "Symbola", monospace';

  it("offers the installed monospace families, marks the default and gives a pick to the terminals of every tab", async () => {
    fontconfig("Liberation Mono\nDejaVu Sans Mono\n\nHack\nDejaVu Sans Mono\n");
    const { a, b, peers } = opened();
    await flush();
    expect(calls.find((c) => c.cmd === "run_shell")?.args).toEqual({ line: FONT_LIST_LINE, cwd: "", timeoutMs: 5000 });
    expect(listed()).toEqual(["DejaVu Sans Mono", "Hack", "Liberation Mono"]);
    expect(markedOption("font")).toEqual(["DejaVu Sans Mono"]);
    choose("font", "Liberation Mono");
    const family = `"Liberation Mono", "DejaVu Sans Mono", "Noto Sans Mono", ${CHAIN_TAIL}`;
    expect(a.term.options.fontFamily).toBe(family);
    expect(b.term.options.fontFamily).toBe(family);
    expect(peers.relayout).toHaveBeenCalledOnce();
    expect(saved()?.fontName).toBe("Liberation Mono");
  });

  it.each([
    ["a stored name that is not installed marks the font drawn in its place", "Cascadia Mono", "Hack\nLiberation Mono\n", ["Liberation Mono"]],
    ["with no preferred family installed nothing is marked", "Cascadia Mono", "Hack\n", []],
    ["an installed stored name is marked", "Hack", "Hack\nLiberation Mono\n", ["Hack"]],
  ])("%s, and the name stays stored", async (_n, stored, out, marked) => {
    fontconfig(out);
    opened({ fontName: stored });
    await flush();
    expect(markedOption("font")).toEqual(marked);
    choose("perm", "auto");
    expect(saved()?.fontName).toBe(stored);
  });

  it("offers the preferred families when fontconfig answers nothing", async () => {
    fontconfig("", 127);
    opened();
    await flush();
    expect(listed()).toEqual(["DejaVu Sans Mono", "Noto Sans Mono", "Liberation Mono"]);
  });

  it("the font list of this machine's fontconfig holds its monospace families only", async () => {
    const { execFileSync } = await import("node:child_process");
    const names = parseFontList(execFileSync("/bin/sh", ["-c", FONT_LIST_LINE], { encoding: "utf8" }));
    // scripts/setup installs these; DejaVu Sans and Symbola are installed too, but are not monospace
    expect(names).toEqual(expect.arrayContaining(["DejaVu Sans Mono", "Liberation Mono"]));
    expect(names).not.toContain("DejaVu Sans");
    expect(names).not.toContain("Symbola");
  });
});

describe("themes", () => {
  let systemLight = false;
  let onSchemeChange: (() => void) | null = null;
  beforeEach(() => {
    systemLight = false;
    onSchemeChange = null;
    window.matchMedia = ((query: string) => ({
      get matches() {
        return query === "(prefers-color-scheme: light)" && systemLight;
      },
      addEventListener: (_: string, cb: () => void) => {
        onSchemeChange = cb;
      },
    })) as unknown as typeof window.matchMedia;
  });

  it.each([
    ["system", false, false],
    ["system", true, true],
    ["dark", true, false],
    ["light", false, true],
    ["paper", false, true],
    ["paperDark", true, false],
    ["sepia", true, false],
    [null, true, false],
  ] as const)("mode %s with a light system %s gives a light page: %s", (mode, system, light) => {
    expect(pageIsLight(mode, system)).toBe(light);
  });

  it("each appearance button sets the page, the terminals and the marked button at once", () => {
    const { a, b, app } = opened();
    const looks: [string, string | null, unknown, unknown, string][] = [];
    for (const btn of [...q("#theme").querySelectorAll<HTMLButtonElement>("button")]) {
      btn.click();
      const on = [...q("#theme").querySelectorAll(".on")].map((o) => o.textContent).join();
      looks.push([app.state.themeMode as string, document.documentElement.getAttribute("data-theme"), a.term.options.theme, b.term.options.theme, on]);
    }
    expect(looks).toEqual([
      ["system", "dark", TERM_DARK, TERM_DARK, "System"],
      ["dark", "dark", TERM_DARK, TERM_DARK, "Dark"],
      ["light", "light", TERM_DARK, TERM_DARK, "Light"],
      ["paper", "light", TERM_LIGHT, TERM_LIGHT, "Paper"],
      ["paperDark", "dark", TERM_LIGHT, TERM_LIGHT, "Paper Dark"],
    ]);
    expect(saved()?.themeMode).toBe("paperDark");
  });

  it("in System the page follows the system's scheme at once; the terminals stay dark", () => {
    const a = makeTile("a");
    const { app } = makeApp({}, [a]);
    app.theme.apply();
    app.keys.bind();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
    systemLight = true;
    onSchemeChange?.();
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(a.term.options.theme).toEqual(TERM_DARK);
    app.state.themeMode = "dark";
    onSchemeChange?.();
    expect(document.documentElement.getAttribute("data-theme")).toBe("dark");
  });
});
