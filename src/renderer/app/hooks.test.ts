// @vitest-environment jsdom
import { afterEach, describe, expect, it } from "vitest";
import { App, mergeState } from "./index";
import type { Tile } from "../tile";
import { makeTile, recordingHost, settle, standIn } from "../../../tests/renderer/support/agent_fixture";

let made: Tile[] = [];
afterEach(() => {
  for (const t of made) t.kill();
  made = [];
  document.body.replaceChildren();
});

function wall() {
  standIn({ run_shell: () => ({ code: 0, out: "3\n", timed_out: false }) });
  const app = new App();
  app.state = mergeState({});
  const host = recordingHost();
  const tile = makeTile({}, host);
  made.push(tile);
  tile.status = "busy";
  app.tiles = [tile];
  let relayouts = 0;
  (app as unknown as { relayout: () => void }).relayout = () => relayouts++;
  return { app, tile, rec: host.rec, relayouts: () => relayouts };
}

const ev = (route: string, tile: string, body: unknown, event = "") =>
  ({ route, tile, event, body }) as { route: string; tile: string; event: string; body: Record<string, unknown> };

describe("hook routing", () => {
  it("hands each route to its tile", async () => {
    const { app, tile, relayouts } = wall();
    app.hooks.route(ev("hook", tile.id, { session_id: "s-9" }, "SessionStart"));
    expect([tile.status, tile.claudeSessionId]).toEqual(["idle", "s-9"]);
    app.hooks.route(ev("rename", tile.id, { title: "Checkout" }));
    expect([tile.title, tile.userNamed]).toEqual(["Checkout", true]);
    app.hooks.route(ev("metrics", tile.id, { metrics: [{ label: "Orders", command: "count" }] }));
    app.hooks.route(ev("feed", tile.id, { label: "News", command: "news" }));
    expect(relayouts()).toBe(2);
    await settle();
    expect(tile.metrics[0]?.value).toBe("3");
    expect(tile.feed?.label).toBe("News");
  });

  it("drops events for other tiles, other routes and malformed posts", () => {
    const { app, tile, rec, relayouts } = wall();
    app.hooks.route(ev("hook", "0d1e5a7c-0000-4000-8000-000000000000", {}, "Stop"));
    app.hooks.route(ev("ping", tile.id, {}));
    app.hooks.route(ev("rename", tile.id, { title: 12 }));
    app.hooks.route(ev("rename", tile.id, { title: null }));
    app.hooks.route(ev("rename", tile.id, null));
    app.hooks.route(ev("metrics", tile.id, { metrics: [{ label: "A", value: 1 }, null] }));
    app.hooks.route(ev("feed", tile.id, { label: "No command" }));
    expect([tile.status, tile.title, tile.metrics, tile.feed]).toEqual(["busy", "shop", [], null]);
    expect([rec.logs, rec.savedMetrics, rec.savedFeeds, relayouts()]).toEqual([[], [], [], 0]);
  });
});
