// The realtime link against the Phoenix-channels stand-in on loopback, with a scripted phone.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import WebSocket from "ws";
import { startRealtime, type RealtimeStandIn } from "../../../tests/fixtures/realtime/server.mjs";
import { TestPhone } from "../../../tests/fixtures/phone/phone.mjs";
import { phoneCount, RealtimeLink } from "./realtime";
import type { SealedCommand } from "../e2e";

let rt: RealtimeStandIn;
beforeAll(async () => {
  rt = await startRealtime();
});
afterAll(() => rt.close());

const cleanups: (() => unknown)[] = [];
afterEach(async () => {
  for (const c of cleanups.splice(0).reverse()) await c();
});

async function until<T>(fn: () => T, what: string, ms = 15000): Promise<NonNullable<T>> {
  const end = Date.now() + ms;
  for (;;) {
    const v = fn();
    if (v) return v as NonNullable<T>;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

let devices = 0;
function makeLink(heartbeatMs?: number) {
  const lines: string[] = [];
  const link = new RealtimeLink((l) => lines.push(l), { endpoint: rt.endpoint, key: "test-key", transport: WebSocket as never, heartbeatMs });
  const seen = { joined: 0, phones: [] as number[], commands: [] as SealedCommand[] };
  link.onJoined = () => seen.joined++;
  link.onPhones = (n) => seen.phones.push(n);
  link.onCommand = (c) => seen.commands.push(c);
  cleanups.push(() => link.disconnect());
  const device = `dev${++devices}-0123456789`;
  return { link, lines, seen, device };
}

async function phoneFor(device: string, meta: Record<string, unknown> | null = { kind: "phone" }) {
  const phone = new TestPhone({ endpoint: rt.endpoint });
  phone.deviceId = device;
  phone.key = Buffer.alloc(32, 7).toString("base64");
  await phone.join(meta);
  cleanups.push(() => phone.leave());
  return phone;
}

describe("phoneCount", () => {
  it.each([
    [{ a: [] }, 1],
    [{ a: [{}] }, 1],
    [{ a: [{ kind: "desktop" }] }, 0],
    [{ a: [{ kind: "desktop" }, { kind: "phone" }] }, 1],
    [{ a: [{ kind: "phone" }, { kind: "phone" }], b: [{}] }, 2],
    [{}, 0],
  ])("%j counts %i", (state, n) => {
    expect(phoneCount(state as Record<string, unknown[]>)).toBe(n);
  });
});

describe("RealtimeLink", () => {
  it("connects once its client library has come, unless a disconnect came first", async () => {
    // A fresh module graph: the client library is not loaded yet.
    vi.resetModules();
    const { RealtimeLink: FreshLink } = await import("./realtime");
    const lines: string[] = [];
    const link = new FreshLink((l) => lines.push(l), { endpoint: rt.endpoint, key: "test-key", transport: WebSocket as never });
    cleanups.push(() => link.disconnect());
    const device = `dev${++devices}-0123456789`;
    const before = rt.events.length;
    link.connect(device);
    link.disconnect();
    await new Promise((r) => setTimeout(r, 300));
    expect(link.client).toBeNull();
    expect(rt.events.slice(before).filter((e) => e.kind === "connect")).toEqual([]);
    expect(lines).toEqual([]);

    link.connect(device);
    await until(() => link.joined, "joined");
    expect(lines.filter((l) => l.startsWith("realtime: connecting"))).toHaveLength(1);
  });

  it("joins both channels once per device, with their options, the key and the protocol version", async () => {
    const { link, lines, seen, device } = makeLink();
    const before = rt.events.length;
    link.connect(device);
    link.connect(device);
    await until(() => link.joined, "joined");
    expect(seen.joined).toBe(1);
    expect(lines.filter((l) => l.startsWith("realtime: connecting"))).toEqual([`realtime: connecting for device ${device.slice(0, 8)}`]);
    expect(lines).toContain("realtime: joined");
    const mine = rt.events.slice(before);
    expect(mine.filter((e) => e.kind === "connect")).toEqual([{ kind: "connect", apikey: "test-key", vsn: "2.0.0" }]);
    const joins = Object.fromEntries(mine.filter((e) => e.kind === "join").map((e) => [e.topic, e.config]));
    expect(Object.keys(joins).sort()).toEqual([`realtime:cmd:${device}`, `realtime:wall:${device}`]);
    expect(joins[`realtime:wall:${device}`]).toMatchObject({ broadcast: { self: false, ack: false }, presence: { key: "", enabled: true }, private: false });
    expect(joins[`realtime:cmd:${device}`]).toMatchObject({ broadcast: { self: false, ack: false }, presence: { enabled: false }, private: false });
  });

  it("counts phones by presence and reports each change once", async () => {
    const { link, lines, seen, device } = makeLink();
    link.connect(device);
    await until(() => link.joined, "joined");
    await phoneFor(device, { kind: "desktop" });
    const p1 = await phoneFor(device);
    await until(() => link.phones === 1, "one phone");
    await phoneFor(device, {});
    await until(() => link.phones === 2, "two phones");
    await p1.leave();
    await until(() => link.phones === 1, "back to one");
    expect(seen.phones).toEqual([1, 2, 1]);
    expect(lines.filter((l) => l.includes("phone(s)"))).toEqual([
      "realtime: 1 phone(s) listening",
      "realtime: 2 phone(s) listening",
      "realtime: 1 phone(s) listening",
    ]);
    link.disconnect();
    expect(seen.phones.at(-1)).toBe(0);
    expect(lines.slice(-2)).toEqual(["realtime: 0 phone(s) listening", "realtime: left"]);
    const n = lines.length;
    link.disconnect();
    expect(lines.length).toBe(n);
  });

  it("passes on well-formed command broadcasts only and sends its own to the phones", async () => {
    const { link, seen, device } = makeLink();
    link.connect(device);
    await until(() => link.joined, "joined");
    const phone = await phoneFor(device);
    await phone.sendRaw({ id: 5, enc: "x" });
    await phone.sendRaw({ id: "no-enc" });
    await phone.sendRaw("text");
    await phone.sendSocket("c1", "refresh");
    await until(() => seen.commands.length === 1, "the command");
    expect(seen.commands[0]!.id).toBe("c1");
    expect(typeof seen.commands[0]!.enc).toBe("string");

    await link.broadcast("ack", { ids: ["c1"] });
    await until(() => phone.acks.length === 1, "the ack");
    expect(phone.acks).toEqual(["c1"]);
  });

  it("sends nothing until both channels are joined and logs a refused join", async () => {
    const { link, lines, device } = makeLink();
    rt.refuse(`realtime:cmd:${device}`, "no such channel <x>");
    cleanups.push(() => rt.admit(`realtime:cmd:${device}`));
    link.connect(device);
    await until(() => link.wallUp, "the wall channel");
    await until(() => lines.some((l) => l.startsWith("realtime: cmd channel channel_error")), "the refusal");
    expect(lines.find((l) => l.startsWith("realtime: cmd channel"))).toMatch(/^realtime: cmd channel channel_error \(.*no such channel <x>.*\)$/);
    const before = rt.events.filter((e) => e.kind === "broadcast").length;
    await link.broadcast("state", { v: 2, enc: "x", seq: 1 });
    expect(rt.events.filter((e) => e.kind === "broadcast").length).toBe(before);
    expect(lines).not.toContain("realtime: joined");
  });

  it("reports a drop and joins again after the connection comes back", async () => {
    const { link, lines, seen, device } = makeLink();
    link.connect(device);
    await until(() => link.joined, "joined");
    rt.dropAll();
    await until(() => lines.includes("realtime: dropped, reconnecting"), "the drop");
    await until(() => seen.joined === 2, "joined again");
    expect(lines.filter((l) => l === "realtime: joined")).toHaveLength(2);
    expect(lines.filter((l) => l === "realtime: dropped, reconnecting")).toHaveLength(1);
  }, 30000);

  it("counts one failing channel as a drop of the whole link and joins again", async () => {
    const { link, lines, seen, device } = makeLink();
    link.connect(device);
    await until(() => link.joined, "joined");
    rt.kick(`realtime:cmd:${device}`);
    await until(() => lines.includes("realtime: dropped, reconnecting"), "the drop");
    expect(link.wallUp).toBe(true);
    expect(lines.find((l) => l.startsWith("realtime: cmd channel"))).toMatch(/^realtime: cmd channel channel_error \(.+\)$/);
    await until(() => seen.joined === 2, "joined again");
  }, 30000);

  it("beats every interval and starts over when the service stops answering", async () => {
    const { link, lines, seen, device } = makeLink(300);
    link.connect(device);
    await until(() => link.joined, "joined");
    const beats = () => rt.events.filter((e) => e.kind === "heartbeat").length;
    const before = beats();
    await until(() => beats() >= before + 2, "two heartbeats");
    expect(lines.some((l) => l.startsWith("realtime: heartbeat"))).toBe(false);
    rt.muteHeartbeats();
    try {
      await until(() => lines.includes("realtime: heartbeat timeout"), "the time-out");
    } finally {
      rt.muteHeartbeats(false);
    }
    await until(() => lines.includes("realtime: dropped, reconnecting"), "the drop");
    await until(() => seen.joined === 2, "joined again");
  }, 30000);

  it("moves to another device's channels, leaving the old ones", async () => {
    const { link, lines, device } = makeLink();
    link.connect(device);
    await until(() => link.joined, "joined");
    const other = device + "-b";
    link.connect(other);
    expect(lines).toContain("realtime: left");
    expect(link.joined).toBe(false);
    await until(() => link.joined, "joined the other");
    expect(link.deviceId).toBe(other);
    await until(() => rt.members(`realtime:wall:${device}`) === 0, "the old channel left");
    expect(rt.members(`realtime:wall:${other}`)).toBe(1);
  });
});
