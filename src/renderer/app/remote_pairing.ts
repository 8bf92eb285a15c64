// Pairing with the phone app, in the settings sheet's remote box: turning the link on (a fresh
// key, a new device, the key box for the first code), showing a new code, turning it off. The
// box holds one view at a time; every text put into it is escaped.

import { loadQr } from "../lazy";
import { ipc, isMac, isWindows } from "../ipc";
import { b64url, keyBox, newKey } from "../e2e";
import { esc } from "../tile/text";
import { PAIR_BASE, SERVICE_HOST } from "../remote/config";
import type { StateRecord } from "./state";

/** What pairing needs of the wall. */
export interface PairingWall {
  readonly state: StateRecord;
  save(): void;
  log(line: string): void;
}

export const OFF_NOTE = "See and steer this wall from your phone with the Zelkwall Remote app. Nothing is shared until you pair.";
export const ON_NOTE = "Remote is on. Open the phone app, add a computer and type a fresh code.";
export const CODE_NOTE =
  "Scan the QR code with the phone app, or type the code, within ten minutes. The key in the QR never leaves your devices.";

/** The device name sent when pairing. */
// A Linux desktop names itself as such rather than as a Mac.
export const deviceName = (): string => (isWindows ? "Windows PC" : isMac ? "Mac" : "Linux PC");

/** What the QR code carries: the code as the service sent it and the key, in the fragment only. */
export function pairingLink(code: string, key: string): string {
  return `${PAIR_BASE.replace(/\/+$/, "")}/pair#c=${code}&k=${b64url(key)}`;
}

const text = (e: unknown) => (e instanceof Error ? e.message : String(e));
const note = (t: string) => `<div class="note">${esc(t)}</div>`;

function button(box: HTMLElement, label: string, act: () => unknown): void {
  const b = [...box.querySelectorAll("button")].find((x) => x.textContent === label);
  b?.addEventListener("click", () => void act());
}

/** The settings sheet's remote box. */
export class Pairing {
  constructor(
    private readonly wall: PairingWall,
    /** The link follows the pairing state. */
    private readonly link: { ensureLink(): void },
  ) {}

  render(box: HTMLElement): void {
    const w = this.wall;
    if (!w.state.remoteToken) {
      box.innerHTML = note(OFF_NOTE) + `<button type="button" class="btn ghost">Turn on and show a pairing code</button>`;
      button(box, "Turn on and show a pairing code", async () => {
        try {
          w.state.remoteKey = await newKey();
          const name = deviceName();
          const paired = await ipc.remotePair(name);
          w.state.remoteToken = paired.device_token;
          w.state.remoteDeviceId = paired.device_id;
          w.state.remoteName = name;
          w.save();
          this.link.ensureLink();
          const box2 = await keyBox(paired.code, w.state.remoteDeviceId, w.state.remoteKey);
          const attached = await ipc.remoteAttachKeyBox(w.state.remoteToken, paired.code, box2);
          await this.showCode(box, attached.code);
        } catch (e) {
          box.innerHTML = note(`Could not reach ${SERVICE_HOST}: ${text(e)}`);
        }
      });
      return;
    }
    box.innerHTML =
      note(ON_NOTE) +
      `<div class="row"><button type="button" class="btn ghost">Show a new code</button>` +
      `<button type="button" class="btn soft">Turn off</button></div>`;
    button(box, "Show a new code", async () => {
      try {
        const token = w.state.remoteToken;
        const fresh = await ipc.remoteCode(token);
        const box2 = await keyBox(fresh.code, w.state.remoteDeviceId, w.state.remoteKey);
        const attached = await ipc.remoteAttachKeyBox(token, fresh.code, box2);
        await this.showCode(box, attached.code);
      } catch (e) {
        box.innerHTML = note(text(e));
      }
    });
    button(box, "Turn off", () => {
      w.state.remoteToken = "";
      w.state.remoteDeviceId = "";
      w.state.remoteKey = "";
      w.save();
      this.link.ensureLink();
      w.log("remote: turned off");
      this.render(box);
    });
  }

  async showCode(box: HTMLElement, code: string): Promise<void> {
    const { toDataURL } = await loadQr();
    const image = await toDataURL(pairingLink(code, this.wall.state.remoteKey), {
      type: "image/png",
      width: 180,
      margin: 1,
      color: { dark: "#e9ebed", light: "#101112" },
    });
    box.innerHTML =
      `<div class="pair-code">${esc(code)}</div>` +
      `<img src="${esc(image)}" alt="" width="180" height="180" style="display:block;margin:6px auto;border-radius:8px">` +
      `<div class="note" style="text-align:center">${esc(CODE_NOTE)}</div>` +
      `<button type="button" class="btn soft">Done</button>`;
    button(box, "Done", () => this.render(box));
  }
}
