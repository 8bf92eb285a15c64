// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { isOpen } from "../sheets";
import "./index";
import { flush, makeApp, makeTile, setupPage, teardownPage } from "../../../tests/renderer/support/testpage";

beforeEach(() => {
  setupPage();
});
afterEach(() => {
  Reflect.deleteProperty(navigator, "clipboard");
  teardownPage();
});

function wall() {
  const term = () => ({ getSelection: vi.fn(() => "picked"), paste: vi.fn() });
  const a = makeTile("a", { term: term() });
  const b = makeTile("b", { term: term() });
  for (const t of [a, b]) {
    const mount = document.createElement("div");
    mount.className = "term-mount";
    t.el!.querySelector(".tile-body")!.append(mount);
  }
  const { app, peers } = makeApp({}, [a, b]);
  app.keys.bind();
  app.focused = a;
  const clip = { text: "from the clipboard", writeText: vi.fn(async (t: string) => void (clip.text = t)), readText: vi.fn(async () => clip.text) };
  Object.defineProperty(navigator, "clipboard", { value: clip, configurable: true });
  return { app, peers, a, b, clip };
}

const rightClick = (target: Element, init: MouseEventInit = {}) => {
  const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 30, clientY: 40, ...init });
  target.dispatchEvent(e);
  return e;
};
const menu = () => document.querySelector<HTMLElement>(".term-menu");
const item = (label: string) => [...(menu()?.querySelectorAll("button") ?? [])].find((b) => b.textContent === label)!;

describe("terminal menu", () => {
  it("opens at the click in place of the web view's menu, on the tile clicked", () => {
    const { b, peers } = wall();
    const e = rightClick(b.el!.querySelector(".term-mount")!);
    expect(e.defaultPrevented).toBe(true);
    expect([...menu()!.querySelectorAll("button")].map((x) => [x.textContent, x.disabled])).toEqual([
      ["Copy", false],
      ["Paste", false],
    ]);
    expect(menu()!.style.left).toBe("30px");
    expect(peers.focus).toHaveBeenCalledWith(b);
    expect(isOpen()).toBe(false);
  });

  it("Copy copies the terminal's selection and closes; without a selection it is off", async () => {
    const { a, clip } = wall();
    rightClick(a.el!.querySelector(".term-mount")!);
    item("Copy").click();
    await flush();
    expect(clip.text).toBe("picked");
    expect(menu()).toBeNull();
    (a.term.getSelection as ReturnType<typeof vi.fn>).mockReturnValue("");
    rightClick(a.el!.querySelector(".term-mount")!);
    expect(item("Copy").disabled).toBe(true);
  });

  it("Paste goes the paste key's way into the terminal clicked", async () => {
    const { b } = wall();
    rightClick(b.el!.querySelector(".term-mount")!);
    item("Paste").click();
    await flush();
    expect(b.term.paste).toHaveBeenCalledExactlyOnceWith("from the clipboard");
    expect(menu()).toBeNull();
  });

  it("closes on a click elsewhere, the wheel, another right click and Escape, which goes no further", () => {
    const { a } = wall();
    const mount = a.el!.querySelector(".term-mount")!;
    const ways: [string, () => void][] = [
      ["click", () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }))],
      ["wheel", () => mount.dispatchEvent(new WheelEvent("wheel", { bubbles: true }))],
      ["right click", () => rightClick(mount)],
    ];
    for (const [way, act] of ways) {
      rightClick(mount);
      const first = menu();
      act();
      expect(first?.isConnected, way).toBe(false);
    }
    document.querySelectorAll(".term-menu").forEach((m) => m.remove());
    rightClick(mount);
    let reached = false;
    const field = a.el!.querySelector("textarea")!;
    field.addEventListener("keydown", () => (reached = true));
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    expect(menu()).toBeNull();
    expect(reached).toBe(false);
  });

  it("leaves alone a right click that the view kept for the program, and the tile header's menu", () => {
    const { a } = wall();
    const mount = a.el!.querySelector(".term-mount")!;
    mount.addEventListener("contextmenu", (e) => e.preventDefault(), { capture: true, once: true });
    rightClick(mount);
    expect(menu()).toBeNull();
    rightClick(a.el!.querySelector(".tile-head")!);
    expect(menu()).toBeNull();
    expect(isOpen()).toBe(true);
  });
});
