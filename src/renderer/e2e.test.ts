import { webcrypto } from "node:crypto";
import { describe, expect, it } from "vitest";
import { aesKey, b64, b64url, KEY_BOX_ITERATIONS, keyBox, newKey, open2, seal, sealState, unb64 } from "./e2e";

// Independent opening of a key box, straight on Web Crypto: the phone's side.
async function openBox(box: string, code: string, deviceId: string): Promise<Uint8Array | null> {
  const enc = new TextEncoder();
  const base = await webcrypto.subtle.importKey("raw", enc.encode(code), "PBKDF2", false, ["deriveBits"]);
  const bits = await webcrypto.subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: enc.encode(deviceId), iterations: 100_000 },
    base,
    256,
  );
  const kek = await webcrypto.subtle.importKey("raw", bits, "AES-GCM", false, ["decrypt"]);
  const bytes = Buffer.from(box, "base64");
  try {
    return new Uint8Array(await webcrypto.subtle.decrypt({ name: "AES-GCM", iv: bytes.subarray(0, 12) }, kek, bytes.subarray(12)));
  } catch {
    return null;
  }
}

describe("base64", () => {
  it("writes standard base64 with padding, like node's encoder", () => {
    for (let n = 0; n < 40; n++) {
      const bytes = Uint8Array.from({ length: n }, (_, i) => (i * 97 + n * 31) & 255);
      expect(b64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
      expect([...unb64(b64(bytes))]).toEqual([...bytes]);
    }
  });

  it.each([
    ["padded", "AP8=", [0, 255]],
    ["padding missing", "AP8", [0, 255]],
    ["white space skipped", " A P\n8\t=\r\f", [0, 255]],
    ["empty", "", []],
    ["+ and /", "+/8=", [251, 255]],
  ])("reads %s", (_name, text, want) => {
    expect([...unb64(text)]).toEqual(want);
  });

  it.each([
    ["url alphabet", "-_8="],
    ["a misplaced =", "A=P8"],
    ["three = ", "A==="],
    ["a lone padded triple", "AP8=="],
    ["a length of 4n+1", "AAAAA"],
    ["non-ASCII", "AP8é"],
    ["padding without a full quad", "AP="],
  ])("refuses %s", (_name, text) => {
    expect(() => unb64(text)).toThrow();
  });

  it("url form of a key", () => {
    expect(b64url("ab+/cd+/ef==")).toBe("ab-_cd-_ef");
  });
});

describe("pairing key", () => {
  it("is 32 random bytes as 44 characters; its url form has 43 and no + / =", async () => {
    const keys = await Promise.all(Array.from({ length: 20 }, () => newKey()));
    expect(new Set(keys).size).toBe(20);
    for (const k of keys) {
      expect(k).toHaveLength(44);
      expect(k.endsWith("=")).toBe(true);
      expect(unb64(k)).toHaveLength(32);
      const url = b64url(k);
      expect(url).toHaveLength(43);
      expect(url).not.toMatch(/[+/=]/);
      expect(unb64(url.replace(/-/g, "+").replace(/_/g, "/"))).toEqual(unb64(k));
    }
  });

  it("imports as a non-extractable AES-GCM key, only from 32 bytes", async () => {
    const key = await aesKey(unb64(await newKey()));
    expect(key.extractable).toBe(false);
    expect(key.algorithm).toMatchObject({ name: "AES-GCM", length: 256 });
    expect([...key.usages].sort()).toEqual(["decrypt", "encrypt"]);
    await expect(aesKey(new Uint8Array(16))).rejects.toThrow();
  });
});

describe("sealing", () => {
  it.each([
    ["empty", ""],
    ["ASCII", '{"v":2,"tiles":[]}'],
    ["outside ASCII", "Grüße 😀 – ķēde\u0000end"],
    ["long", "x".repeat(100_000)],
  ])("round trip: %s text, nonce ‖ ciphertext ‖ tag", async (_name, plain) => {
    const key = await newKey();
    const sealed = await seal(plain, key);
    const n = new TextEncoder().encode(plain).length;
    expect(unb64(sealed)).toHaveLength(n + 28);
    expect(sealed).toHaveLength(4 * Math.ceil((n + 28) / 3));
    expect(await open2(sealed, key)).toBe(plain);
  });

  it("the empty text seals to 40 characters", async () => {
    expect(await seal("", await newKey())).toHaveLength(40);
  });

  it("every sealing takes a fresh nonce", async () => {
    const key = await newKey();
    const a = await seal("same text", key);
    const b = await seal("same text", key);
    expect(a).not.toBe(b);
    expect(unb64(a).subarray(0, 12)).not.toEqual(unb64(b).subarray(0, 12));
    expect(await open2(a, key)).toBe("same text");
    expect(await open2(b, key)).toBe("same text");
  });

  it("opens with the standard AES-GCM layout, as the phone seals", async () => {
    const key = await newKey();
    const nonce = webcrypto.getRandomValues(new Uint8Array(12));
    const k = await webcrypto.subtle.importKey("raw", unb64(key), "AES-GCM", false, ["encrypt"]);
    const ct = new Uint8Array(await webcrypto.subtle.encrypt({ name: "AES-GCM", iv: nonce }, k, new TextEncoder().encode("ping")));
    const blob = Buffer.concat([nonce, ct]).toString("base64");
    expect(await open2(blob, key)).toBe("ping");
    expect(await open2(blob.replace(/=+$/, ""), key)).toBe("ping"); // padding stripped
    expect(await open2(blob.replace(/(.{10})/g, "$1\n"), key)).toBe("ping"); // wrapped lines
  });

  it("a wrong key or any changed byte opens to null", async () => {
    const key = await newKey();
    const sealed = await seal("secret", key);
    expect(await open2(sealed, await newKey())).toBeNull();
    const bytes = unb64(sealed);
    for (let i = 0; i < bytes.length; i++) {
      const changed = bytes.slice();
      changed[i]! ^= 0x01;
      expect(await open2(b64(changed), key)).toBeNull();
    }
    expect(await open2(b64(bytes.subarray(0, bytes.length - 1)), key)).toBeNull();
  });

  it.each([
    ["the empty text", ""],
    ["not base64", "not base64!"],
    ["fewer than 28 bytes", b64(new Uint8Array(27))],
    ["exactly 28 zero bytes", b64(new Uint8Array(28))],
  ])("open2 of %s is null and raises nothing", async (_name, blob) => {
    expect(await open2(blob, await newKey())).toBeNull();
  });

  it("open2 with an unusable key is null; seal raises", async () => {
    const sealed = await seal("x", await newKey());
    for (const bad of ["", "not base64!", b64(new Uint8Array(16))]) {
      expect(await open2(sealed, bad)).toBeNull();
      await expect(seal("x", bad)).rejects.toThrow();
    }
  });

  it("opened bytes that are not UTF-8 become U+FFFD; a leading BOM is dropped", async () => {
    const key = await newKey();
    const k = await webcrypto.subtle.importKey("raw", unb64(key), "AES-GCM", false, ["encrypt"]);
    const sealRaw = async (plain: number[]) => {
      const nonce = webcrypto.getRandomValues(new Uint8Array(12));
      const ct = new Uint8Array(await webcrypto.subtle.encrypt({ name: "AES-GCM", iv: nonce }, k, new Uint8Array(plain)));
      return b64(Uint8Array.from([...nonce, ...ct]));
    };
    expect(await open2(await sealRaw([0x61, 0xff, 0x62]), key)).toBe("a\ufffdb");
    expect(await open2(await sealRaw([0xef, 0xbb, 0xbf, 0x68, 0x69]), key)).toBe("hi");
  });

  it("the state envelope carries version 2 and the sealed JSON", async () => {
    const key = await newKey();
    const pushed = await sealState('{"tiles":[]}', key);
    expect(Object.keys(pushed)).toEqual(["v", "enc"]);
    expect(pushed.v).toBe(2);
    expect(await open2(pushed.enc, key)).toBe('{"tiles":[]}');
    const sent = await sealState("{}", key, 7);
    expect(Object.keys(sent)).toEqual(["v", "enc", "seq"]);
    expect(sent.seq).toBe(7);
  });
});

describe("key box", { timeout: 30_000 }, () => {
  it("is 80 characters and opens under the key from the same code and device id only", async () => {
    expect(KEY_BOX_ITERATIONS).toBe(100_000);
    const key = await newKey();
    const box = await keyBox("482913", "dev-9f2c", key);
    expect(box).toHaveLength(80);
    expect(unb64(box)).toHaveLength(60);
    expect(await openBox(box, "482913", "dev-9f2c")).toEqual(unb64(key));
    expect(await openBox(box, "482914", "dev-9f2c")).toBeNull();
    expect(await openBox(box, "482913", "dev-9f2d")).toBeNull();
    const again = await keyBox("482913", "dev-9f2c", key);
    expect(again).not.toBe(box); // fresh nonce
  });

  it("takes codes and device ids outside ASCII as UTF-8", async () => {
    const key = await newKey();
    const box = await keyBox("kods-ž", "ierīce", key);
    expect(await openBox(box, "kods-ž", "ierīce")).toEqual(unb64(key));
  });

  it("raises on an unusable key text", async () => {
    await expect(keyBox("1", "d", "")).rejects.toThrow();
    await expect(keyBox("1", "d", "%%%")).rejects.toThrow();
  });
});
