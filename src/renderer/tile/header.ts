// What a tile draws around its terminal: header, sub line, strips and end panel.

import type { HeaderTile } from "./host";
import { canResume, deadDetail, feedSource, localClock, metricWidth, statusClasses, statusLabel, subLine } from "./labels";
import { prettyPath } from "./text";
import type { Timer } from "./lifetime";

export function wireHeader(t: HeaderTile): void {
  const { head, close, zoom, title } = t.dom;
  close.addEventListener("click", (e) => {
    e.stopPropagation();
    t.host.onClose(t);
  });
  zoom.addEventListener("click", (e) => {
    e.stopPropagation();
    t.host.onZoom(t);
  });
  // A click on the title may be the first of a double-click (a rename). Zooming at once would
  // move the title from under the second click, so that click waits out the double-click time.
  let pending: Timer | null = null;
  const settleTitleClick = () => {
    pending?.cancel();
    pending = null;
  };
  title.addEventListener("dblclick", (e) => {
    e.stopPropagation();
    settleTitleClick();
    t.host.onRename(t);
  });
  head.addEventListener("click", (e) => {
    if (!(e.target instanceof Node && title.contains(e.target))) {
      t.host.onZoom(t);
      return;
    }
    settleTitleClick();
    if (e.detail > 1) return;
    pending = t.life.timeout(() => {
      pending = null;
      t.host.onZoom(t);
    }, DOUBLE_CLICK_MS);
  });
}

// GTK's default double-click time.
const DOUBLE_CLICK_MS = 400;

export function renderHeader(t: HeaderTile): void {
  for (const [cls, on] of statusClasses(t)) t.el.classList.toggle(cls, on);
  t.dom.title.textContent = t.title;
  t.dom.folder.textContent = t.name;
  // What a screen reader calls the tile and its controls.
  t.el.setAttribute("aria-label", t.title);
  t.dom.zoom.setAttribute("aria-label", `Zoom ${t.title}`);
  t.dom.close.setAttribute("aria-label", `Close tile ${t.title}`);
  t.term.textarea?.setAttribute("aria-label", `Terminal input, ${t.title}`);
  // The label stands in an element of its own, so a waiting tile's "NEEDS YOU" can stand out.
  const label = statusLabel(t);
  const line = subLine(label, t.tool, prettyPath(t.cwd, t.host.homeDir));
  t.dom.sub.replaceChildren(el("span", "tile-state", label), line.slice(label.length));
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, cls: string, text?: string): HTMLElementTagNameMap[K] {
  const e = document.createElement(tag);
  if (cls) e.className = cls;
  if (text !== undefined) e.textContent = text;
  return e;
}

export function renderStrips(t: HeaderTile): void {
  const { metrics: mEl, feed: fEl } = t.dom;
  mEl.hidden = t.metrics.length === 0;
  mEl.replaceChildren();
  if (t.metrics.length) {
    const w = metricWidth(t.el.offsetWidth, t.metrics.length);
    for (const m of t.metrics) {
      const cell = el("div", "metric");
      cell.style.width = w + "px";
      cell.append(el("b", "", m.value || "\u2026"), el("span", "", m.label));
      mEl.append(cell);
    }
  }

  const feed = t.feed;
  fEl.hidden = feed === null;
  fEl.replaceChildren();
  if (!feed) return;
  fEl.append(el("div", "feed-src", feedSource(feed, localClock)));
  if (feed.items.length === 0) fEl.append(el("div", "feed-item", "\u203a  \u2026"));
  for (const item of feed.items) {
    const line = el("div", "feed-item", "\u203a  ");
    // Only web addresses are links, also for items read back from the record.
    if (/^https?:\/\//.test(item.url)) {
      const a = el("a", "", item.title);
      a.href = item.url;
      const url = item.url;
      a.addEventListener("click", (e) => {
        e.preventDefault();
        e.stopPropagation();
        t.host.openUrl(url);
      });
      line.append(a);
    } else {
      line.append(item.title);
    }
    fEl.append(line);
  }
}

export function renderDead(t: HeaderTile): void {
  const dead = t.dom.dead;
  const row = el("div", "row");
  const restart = (resume: boolean) =>
    t.el.dispatchEvent(new CustomEvent("tile:restart", { bubbles: true, detail: { tile: t, resume } }));
  if (canResume(t)) {
    const cont = el("button", "btn", "Continue where it left off");
    cont.addEventListener("click", () => restart(true));
    row.append(cont);
  }
  const fresh = el("button", "btn ghost", "Start fresh");
  fresh.addEventListener("click", () => restart(false));
  row.append(fresh);
  dead.replaceChildren(el("div", "dead-title", t.title), el("div", "dead-detail", deadDetail(t)), row);
  dead.hidden = false;
}
