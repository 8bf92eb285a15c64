// The tile's page element and its parts.

import { mod } from "../ipc";
import { tintFor } from "./text";

export interface TileDom {
  head: HTMLElement;
  dot: HTMLElement;
  title: HTMLElement;
  folder: HTMLElement;
  zoom: HTMLButtonElement;
  close: HTMLButtonElement;
  sub: HTMLElement;
  metrics: HTMLElement;
  feed: HTMLElement;
  body: HTMLElement;
  veil: HTMLElement;
  dead: HTMLElement;
  mount: HTMLElement;
}

function part<K extends keyof HTMLElementTagNameMap>(tag: K, cls: string, text = ""): HTMLElementTagNameMap[K] {
  const el = document.createElement(tag);
  el.className = cls;
  if (text) el.textContent = text;
  return el;
}

export function buildTileElement(id: string, cwd: string): { el: HTMLElement; dom: TileDom } {
  const el = part("section", "tile");
  el.setAttribute("role", "region");
  el.dataset.id = id;
  el.style.setProperty("--tint", tintFor(cwd));

  const head = part("div", "tile-head");
  const dot = part("span", "tile-dot");
  dot.setAttribute("aria-hidden", "true");
  const title = part("span", "tile-title");
  title.title = "Double-click to rename";
  const folder = part("span", "tile-folder");
  const zoom = part("button", "tile-btn zoom", "\u2922");
  zoom.title = `Zoom (${mod}+Enter)`;
  const close = part("button", "tile-btn close", "\u2715");
  close.title = `Close tile (${mod}+W)`;
  head.append(dot, title, folder, zoom, close);

  const sub = part("div", "tile-sub");
  const metrics = part("div", "tile-metrics");
  metrics.hidden = true;
  const feed = part("div", "tile-feed");
  feed.hidden = true;

  const body = part("div", "tile-body");
  const veil = part("div", "tile-veil", "starting Claude Code");
  const dead = part("div", "tile-dead");
  dead.hidden = true;
  const mount = part("div", "term-mount");
  mount.style.height = "100%";
  body.append(veil, dead, mount);

  el.append(head, sub, metrics, feed, body);
  return { el, dom: { head, dot, title, folder, zoom, close, sub, metrics, feed, body, veil, dead, mount } };
}
