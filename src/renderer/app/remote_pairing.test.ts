// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { toDataURL } from "qrcode";
import "./index";
import type { RealtimeLink } from "../remote/realtime";
import { openKeyBox } from "../../../tests/fixtures/phone/phone.mjs";
import { RemoteLink } from "./remote";
import { CODE_NOTE, OFF_NOTE, ON_NOTE, Pairing, pairingLink } from "./remote_pairing";
import { makeApp, remoteWall, setupPage, teardownPage, type Answer, type Call } from "../../../tests/renderer/support/testpage";

let calls: Call[];
let answers: Record<string, Answer>;
beforeEach(() => {
  answers = {
    remote_pair: { device_id: "dev-42", device_token: "tok-1", code: "AB12CD", expires: "soon" },
    remote_attach_key_box: { code: "AB12CD", expires: "soon" },
    remote_code: { code: "ZZ99ZZ", expires: "soon" },
  };
  calls = setupPage(answers);
});
afterEach(() => teardownPage());

function sheet(state: Record<string, unknown> = {}) {
  const { app } = makeApp(state);
  const link = { up: [] as string[], downs: 0, connect: (id: string) => link.up.push(id), disconnect: () => link.downs++, joined: false, phones: 0 };
  const lines: string[] = [];
  const wall = remoteWall(app, (l) => void lines.push(l));
  const pairing = new Pairing(wall, new RemoteLink(wall, async () => undefined, link as unknown as RealtimeLink));
  const box = document.createElement("div");
  document.body.append(box);
  pairing.render(box);
  const click = (label: string) => [...box.querySelectorAll("button")].find((b) => b.textContent === label)!.click();
  return { app, box, link, lines, click };
}

const remoteCalls = () => calls.filter((c) => c.cmd.startsWith("remote_"));
const shown = (box: HTMLElement) => [...box.children].map((e) => e.textContent);

describe("the remote box", () => {
  it("turns on: a new key and device, the key box for the code, then the code view; Done shows the on view", async () => {
    const { app, box, link, click } = sheet({ remoteDeviceId: "old", remoteKey: "old-key" });
    expect(shown(box)).toEqual([OFF_NOTE, "Turn on and show a pairing code"]);
    click("Turn on and show a pairing code");
    await vi.waitFor(() => expect(box.querySelector(".pair-code")).not.toBeNull());
    const s = app.state;
    expect([s.remoteToken, s.remoteDeviceId, s.remoteName]).toEqual(["tok-1", "dev-42", "Linux PC"]);
    expect(s.remoteKey).toMatch(/^[A-Za-z0-9+/]{43}=$/);
    expect(link.up).toEqual(["dev-42"]);
    const [pair, attach] = remoteCalls();
    expect(pair).toEqual({ cmd: "remote_pair", args: { name: "Linux PC" } });
    expect(attach!.cmd).toBe("remote_attach_key_box");
    const { token, code, keyBox } = attach!.args as Record<string, string>;
    expect([token, code, keyBox.length]).toEqual(["tok-1", "AB12CD", 80]);
    expect(await openKeyBox(keyBox, "AB12CD", "dev-42")).toBe(s.remoteKey);

    expect(box.querySelector(".pair-code")!.textContent).toBe("AB12CD");
    const img = box.querySelector("img")!;
    expect(img.getAttribute("alt")).toBe("");
    // the QR code of the pairing link with the attach answer's code and the new key, light on dark
    const qr = await toDataURL(pairingLink("AB12CD", s.remoteKey), { width: 180, margin: 1, color: { dark: "#e9ebed", light: "#101112" } });
    expect(img.getAttribute("src")).toBe(qr);
    expect(shown(box).slice(2)).toEqual([CODE_NOTE, "Done"]);
    click("Done");
    expect(shown(box)).toEqual([ON_NOTE, "Show a new code" + "Turn off"]);
  });

  it("carries the code as sent and the key in base64url in the pairing link's fragment", () => {
    const key = "+/+/" + "A".repeat(39) + "=";
    const link = pairingLink("AB 12", key);
    expect(link).toBe(`https://zelkwall.invalid/pair#c=AB 12&k=-_-_${"A".repeat(39)}`);
  });

  it("shows a new code for the same key, and turns off without asking the service", async () => {
    const key = Buffer.alloc(32, 9).toString("base64");
    const { app, box, link, lines, click } = sheet({ remoteToken: "tok", remoteDeviceId: "dev", remoteKey: key, remoteName: "Linux PC" });
    answers.remote_attach_key_box = { code: "ZZ99ZZ", expires: "soon" };
    click("Show a new code");
    await vi.waitFor(() => expect(box.querySelector(".pair-code")?.textContent).toBe("ZZ99ZZ"));
    const [code, attach] = remoteCalls();
    expect(code).toEqual({ cmd: "remote_code", args: { token: "tok" } });
    expect(await openKeyBox((attach!.args as { keyBox: string }).keyBox, "ZZ99ZZ", "dev")).toBe(key);
    click("Done");
    const before = remoteCalls().length;
    click("Turn off");
    expect([app.state.remoteToken, app.state.remoteDeviceId, app.state.remoteKey, app.state.remoteName]).toEqual(["", "", "", "Linux PC"]);
    expect(lines).toEqual(["remote: turned off"]);
    expect(link.downs).toBe(1);
    expect(remoteCalls().length).toBe(before);
    expect(shown(box)).toEqual([OFF_NOTE, "Turn on and show a pairing code"]);
  });

  it.each<[string, Record<string, string>, string, string, string]>([
    ["pairing", {}, "remote_pair", "Could not reach api.zelkwall.invalid: 503 <b>down</b> & out", ""],
    ["attaching the key box", {}, "remote_attach_key_box", "Could not reach api.zelkwall.invalid: 503 <b>down</b> & out", "tok-1"],
    ["a new code", { remoteToken: "tok", remoteDeviceId: "dev", remoteKey: Buffer.alloc(32).toString("base64") }, "remote_code", "503 <b>down</b> & out", "tok"],
  ])("a failure while %s shows one escaped note", async (_, state, cmd, note, token) => {
    answers[cmd] = { $error: "503 <b>down</b> & out" };
    const { app, box, click } = sheet(state);
    click(state.remoteToken ? "Show a new code" : "Turn on and show a pairing code");
    await vi.waitFor(() => expect(box.querySelector("button")).toBeNull());
    expect(box.querySelector("b")).toBeNull();
    expect(shown(box)).toEqual([note]);
    expect(app.state.remoteToken).toBe(token);
  });
});
