// The guide sheet: the wall's rules, keys and privacy promise. F1 opens it.

import { esc } from "../tile";
import { present } from "../sheets";
import { chordHtml } from "./empty";

const SEP = " \u00b7 ";

function keys(): string {
  const items: [string, string][] = [
    [chordHtml("N"), "new tile"],
    [chordHtml("N", true), "new shell"],
    [chordHtml("Enter"), "zoom"],
    ["<kbd>Esc</kbd>", "unzoom or close a sheet"],
    [chordHtml("1..9"), "jump to a tile"],
    [chordHtml("J"), "next tile waiting for you"],
    [chordHtml("S"), "stop Claude"],
    [chordHtml("W"), "close tile"],
    [chordHtml("T"), "new tab"],
    [chordHtml("]", true), "next tab"],
    [chordHtml("Y"), "history"],
    [chordHtml(","), "settings"],
    ["<kbd>F1</kbd>", "this guide"],
  ];
  return items.map(([k, words]) => `${k} ${esc(words)}`).join(SEP) + ".";
}

export const GUIDE_TITLE = "Zelkwall guide";

function guideHtml(): string {
  const para = (head: string, body: string) => `<p style="font-size:13px;line-height:1.7;color:var(--slate)"><b style="color:var(--mist)">${esc(head)}</b> ${body}</p>`;
  return (
    para(
      "Tiles.",
      esc("Each tile is one Claude Code session in one folder. Open as many as you have loops to keep. A tile names itself from its work; double-click the name to set your own."),
    ) +
    para("Keys.", keys()) +
    para(
      "Numbers and headlines.",
      esc("Ask a tile to show a number or a feed and it posts them to the wall itself. Right-click a tile header to clear them."),
    ) +
    para("Restart.", esc("Quit whenever. Every tile comes back in the same place and continues the same conversation.")) +
    para(
      "Privacy.",
      esc(
        "Zelkwall has no server and never reads or sends your data. Only Claude Code talks to Anthropic, under your own account. Remote control, if you turn it on, relays only what you see on the wall. Not affiliated with Anthropic, PBC.",
      ),
    )
  );
}

/** Shows the guide sheet. */
export function openGuide(): void {
  present(GUIDE_TITLE, guideHtml());
}
