// The stylesheet's tokens and the rules that the script's classes rely on, measured in
// the browser on tile markup of the shape the tiles build.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { bundle, cleanup, launch, openPage, serve } from "./lib/page.mjs";

let dir, server, browser, t, page;
before(async () => {
  dir = await bundle();
  server = await serve(dir);
  browser = await launch();
  // The host never answers state_get, so no area touches the frame while we measure.
  t = await openPage(browser, server.url, { host: { state_get: { $never: true } } });
  page = t.page;
});
after(async () => {
  await t?.close();
  await browser?.close();
  await server?.close();
  cleanup(dir);
});

const LONG = "a very long piece of text that cannot possibly fit on one line of a narrow tile ".repeat(4);

// Four tiles in two columns; the third belongs to another tab.
async function wall(classes = [[], [], [], []]) {
  await page.evaluate(
    ([classes, long]) => {
      const w = document.querySelector("#wall");
      w.className = "";
      w.style.gridTemplateColumns = "1fr 1fr";
      w.innerHTML = classes
        .map(
          (c, i) => `<section class="tile ${c.join(" ")}" id="t${i}" style="--tint:#3b82f6" ${i === 2 ? "hidden" : ""}>
            <div class="tile-head"><span class="tile-dot"></span><span class="tile-title">${long}</span>
              <span class="tile-folder">${long}</span><button class="tile-btn">z</button><button class="tile-btn">x</button></div>
            <div class="tile-sub">${long}</div>
            <div class="tile-metrics" hidden></div>
            <div class="tile-body"><div class="term-mount"></div><div class="tile-veil" hidden>starting</div></div>
          </section>`,
        )
        .join("");
    },
    [classes, LONG],
  );
}

const rect = (sel) => page.evaluate((s) => document.querySelector(s).getBoundingClientRect().toJSON(), sel);
const style = (sel, prop) => page.evaluate(([s, p]) => getComputedStyle(document.querySelector(s))[p], [sel, prop]);

describe("themes", () => {
  it("draws the dark set by default and for dark, the light set for light", async () => {
    const look = async (theme) => {
      await page.evaluate((v) => (v === null ? document.documentElement.removeAttribute("data-theme") : document.documentElement.setAttribute("data-theme", v)), theme);
      return [await style("body", "backgroundColor"), await style("body", "color"), await style("#bar", "backgroundColor")];
    };
    assert.deepEqual(await look(null), ["rgb(11, 12, 13)", "rgb(233, 235, 237)", "rgb(16, 17, 18)"]);
    assert.deepEqual(await look("dark"), ["rgb(11, 12, 13)", "rgb(233, 235, 237)", "rgb(16, 17, 18)"]);
    assert.deepEqual(await look("light"), ["rgb(244, 244, 245)", "rgb(20, 22, 26)", "rgb(255, 255, 255)"]);
    await look(null);
  });

  // The web view draws lists and check boxes itself: in the other scheme a dark sheet showed
  // white lists with pale text.
  it("draws the web view's own controls in the page's scheme", async () => {
    const scheme = async (theme) => {
      await page.evaluate((v) => document.documentElement.setAttribute("data-theme", v), theme);
      return style("select", "colorScheme");
    };
    await page.evaluate(() => document.body.append(document.createElement("select")));
    assert.equal(await scheme("dark"), "dark");
    assert.equal(await scheme("light"), "light");
    await page.evaluate(() => {
      document.querySelector("select").remove();
      document.documentElement.removeAttribute("data-theme");
    });
  });
});

describe("tiles", () => {
  it("give a hidden tile no grid cell and hide every element that carries hidden", async () => {
    await wall();
    const [a, b, d] = [await rect("#t0"), await rect("#t1"), await rect("#t3")];
    assert.equal(a.top, b.top);
    assert.ok(d.top > a.bottom, "the fourth tile moves up into the third's place");
    assert.equal(d.left, a.left);
    assert.equal(await style("#t2", "display"), "none");
    assert.equal(await style("#t0 .tile-metrics", "display"), "none");
    assert.equal(await style("#t0 .tile-veil", "display"), "none");
  });

  it("show the waiting border over the focus border", async () => {
    await wall([["focus"], ["waiting", "focus"], [], ["waiting"]]);
    assert.equal(await style("#t0", "borderTopColor"), "rgb(158, 163, 169)");
    assert.equal(await style("#t1", "borderTopColor"), "rgb(212, 115, 11)");
    assert.equal(await style("#t3", "borderTopColor"), "rgb(212, 115, 11)");
  });

  // The five appearance choices give the page one of these two looks.
  it("ring the focused tile at 3:1 or more against an unfocused tile's border in both looks", async () => {
    const ratios = {};
    for (const theme of ["dark", "light"]) {
      await page.evaluate((v) => document.documentElement.setAttribute("data-theme", v), theme);
      await wall([["focus"], [], [], []]);
      ratios[theme] = await page.evaluate(() => {
        const parse = (css) => {
          const [r, g, b, a = 1] = css.match(/rgba?\(([^)]+)\)/)[1].split(/[ ,/]+/).filter(Boolean).map(Number);
          return { r, g, b, a };
        };
        const over = (fg, bg) => ({ r: fg.r * fg.a + bg.r * (1 - fg.a), g: fg.g * fg.a + bg.g * (1 - fg.a), b: fg.b * fg.a + bg.b * (1 - fg.a), a: 1 });
        const lum = ({ r, g, b }) => {
          const f = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
          return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
        };
        // A border is drawn over the tile's own background, which lies on the page's.
        const drawn = (el) => {
          const cs = getComputedStyle(el);
          const under = over(parse(cs.backgroundColor), parse(getComputedStyle(document.body).backgroundColor));
          return over(parse(cs.borderTopColor), under);
        };
        const ring = drawn(document.querySelector("#t0"));
        const other = drawn(document.querySelector("#t1"));
        const shadow = getComputedStyle(document.querySelector("#t0")).boxShadow;
        const [hi, lo] = [lum(ring), lum(other)].sort((x, y) => y - x);
        return { ratio: Math.round(((hi + 0.05) / (lo + 0.05)) * 100) / 100, ringed: shadow.startsWith(getComputedStyle(document.querySelector("#t0")).borderTopColor) };
      });
    }
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    for (const [theme, r] of Object.entries(ratios)) {
      assert.ok(r.ratio >= 3, `${theme}: ${r.ratio}:1`);
      assert.ok(r.ringed, `${theme}: the ring is 2px (border and shadow)`);
    }
  });

  it("cut long texts with an ellipsis on one line, the folder at most 40% of the head", async () => {
    await wall();
    const m = await page.evaluate(() => {
      const q = (s) => document.querySelector(s);
      const one = (s) => {
        const e = q(s);
        const cs = getComputedStyle(e);
        return cs.textOverflow === "ellipsis" && cs.whiteSpace === "nowrap" && e.scrollWidth > e.clientWidth && e.clientHeight < 30;
      };
      return {
        title: one("#t0 .tile-title"),
        folder: one("#t0 .tile-folder"),
        sub: one("#t0 .tile-sub"),
        share: q("#t0 .tile-folder").getBoundingClientRect().width / q("#t0 .tile-head").getBoundingClientRect().width,
        head: q("#t0 .tile-head").getBoundingClientRect().height,
      };
    });
    assert.deepEqual({ ...m, share: m.share <= 0.4 }, { title: true, folder: true, sub: true, share: true, head: 36 });
  });

  // The end panel's cover is dark in both themes: in the light one its title was drawn in
  // the light theme's dark text and could not be read.
  it("draw the end panel in light type on its dark cover in both themes", async () => {
    const looks = [];
    for (const theme of ["dark", "light"]) {
      await page.evaluate((v) => document.documentElement.setAttribute("data-theme", v), theme);
      await wall();
      await page.evaluate(() => {
        document.querySelector("#t0 .tile-body").insertAdjacentHTML(
          "beforeend",
          `<div class="tile-dead"><div class="dead-title">api</div><div class="dead-detail">No conversation was started.</div>
            <div class="row"><button class="btn">Continue where it left off</button><button class="btn ghost">Start fresh</button></div></div>`,
        );
      });
      looks.push([
        await style("#t0 .tile-dead", "backgroundColor"),
        await style("#t0 .dead-title", "color"),
        await style("#t0 .tile-dead .btn:not(.ghost)", "backgroundColor"),
        await style("#t0 .tile-dead .btn.ghost", "color"),
      ]);
    }
    await page.evaluate(() => document.documentElement.removeAttribute("data-theme"));
    const dark = ["rgba(16, 17, 18, 0.9)", "rgb(233, 235, 237)", "rgb(233, 235, 237)", "rgb(233, 235, 237)"];
    assert.deepEqual(looks, [dark, dark]);
  });

  it("lay a zoomed tile over the whole window, bar included, 10px in, and dim the others", async () => {
    await wall([[], ["zoom"], [], []]);
    await page.evaluate(() => document.querySelector("#wall").classList.add("zoomed"));
    const r = await rect("#t1");
    assert.deepEqual([r.left, r.top, r.right, r.bottom], [10, 10, 1190, 790]);
    const onTop = await page.evaluate(() => document.elementFromPoint(30, 20)?.closest(".tile")?.id);
    assert.equal(onTop, "t1");
    assert.equal(await style("#t0", "opacity"), "0.35");
    assert.equal(await style("#t0", "filter"), "saturate(0.6)");
    assert.equal(await style("#t1", "opacity"), "1");
  });
});

describe("header bar", () => {
  // At the window's narrowest (900px) with a few tabs, labels wrapped onto two lines and
  // spilled out of the 44px bar.
  it("keeps every control on one line inside the bar at the narrowest window", async () => {
    await page.setViewportSize({ width: 900, height: 560 });
    await page.evaluate(() => {
      document.querySelector("#walls").innerHTML = ["Main", "Work <b>x</b> & q", "Reviews", "Ops and on-call", "+"]
        .map((n, i) => `<button class="${i === 1 ? "on" : ""}">${n}</button>`)
        .join("");
      document.querySelector("#counts")?.remove();
      const counts = document.createElement("span");
      counts.id = "counts";
      counts.className = "counts";
      counts.innerHTML = "<b>12</b> tiles · <b>3</b> working · <b>2</b> waiting for you";
      document.querySelector(".bar-right").prepend(counts);
    });
    const boxes = await page.evaluate(() =>
      [...document.querySelectorAll("#bar .brand, #walls button, #counts, .toggle, #btnNew, #btnSettings")].map((e) => {
        const r = e.getBoundingClientRect();
        return { what: e.id || e.className || e.textContent, top: r.top, bottom: r.bottom, right: r.right, height: r.height };
      }),
    );
    const bar = await rect("#bar");
    assert.equal(bar.height, 44);
    for (const b of boxes) {
      assert.ok(b.height <= 34, `${b.what} takes one line: ${b.height}px`);
      if (b.right <= bar.right) assert.ok(b.top >= 0 && b.bottom <= 44, `${b.what} stays inside the bar`);
    }
    const right = boxes.filter((b) => ["counts", "toggle", "btnNew", "btnSettings"].includes(b.what));
    assert.ok(right.every((b) => b.right <= 900), "the right-hand controls stay in the window");
    await page.evaluate(() => (document.querySelector("#walls").innerHTML = ""));
    await page.setViewportSize({ width: 1200, height: 800 });
  });
});
