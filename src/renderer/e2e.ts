// Sealing for the remote link: one AES-256-GCM key shared with the paired phone seals the wall
// state going out and opens the phone's commands coming in. No state is kept between calls:
// every operation imports the key from its text again.

export const KEY_BYTES = 32;
export const NONCE_BYTES = 12;
export const TAG_BYTES = 16;
export const KEY_BOX_ITERATIONS = 100_000;
export const SEALED_VERSION = 2;

// The wall state as pushed through the remote API (`seq` only on the realtime channel).
export interface SealedState {
  v: typeof SEALED_VERSION;
  enc: string;
  seq?: number;
}

// A phone command as it arrives on the command channel.
export interface SealedCommand {
  id: string;
  enc: string;
}

// A phone command as the remote API relays it.
export interface RelayedSealedCommand {
  id: number;
  kind: "enc";
  payload: { enc: string };
}

const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const DECODE = new Int16Array(128).fill(-1);
for (let i = 0; i < ALPHABET.length; i++) DECODE[ALPHABET.charCodeAt(i)] = i;

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error("Web Crypto is not available");
  return s;
}

function randomBytes(n: number): Uint8Array<ArrayBuffer> {
  return globalThis.crypto.getRandomValues(new Uint8Array(n));
}

// Standard base64 with "=" padding.
export function b64(bytes: Uint8Array): string {
  let out = "";
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    out += ALPHABET[n >> 18]! + ALPHABET[(n >> 12) & 63]! + ALPHABET[(n >> 6) & 63]! + ALPHABET[n & 63]!;
  }
  const rest = bytes.length - i;
  if (rest === 1) {
    const n = bytes[i]! << 16;
    out += ALPHABET[n >> 18]! + ALPHABET[(n >> 12) & 63]! + "==";
  } else if (rest === 2) {
    const n = (bytes[i]! << 16) | (bytes[i + 1]! << 8);
    out += ALPHABET[n >> 18]! + ALPHABET[(n >> 12) & 63]! + ALPHABET[(n >> 6) & 63]! + "=";
  }
  return out;
}

// Forgiving base64 (WHATWG Infra): ASCII white space is skipped and the padding may be
// missing; any other character outside the alphabet, or a misplaced "=", is an error.
export function unb64(text: string): Uint8Array<ArrayBuffer> {
  let s = text.replace(/[\t\n\f\r ]/g, "");
  if (s.length % 4 === 0) s = s.replace(/={1,2}$/, "");
  if (s.length % 4 === 1) throw new Error("invalid base64");
  const out = new Uint8Array(Math.floor((s.length * 3) / 4));
  let bits = 0;
  let acc = 0;
  let j = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    const v = c < 128 ? DECODE[c]! : -1;
    if (v < 0) throw new Error("invalid base64");
    acc = ((acc << 6) | v) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[j++] = (acc >> bits) & 0xff;
    }
  }
  return out;
}

// The key as the pairing link carries it: "+" → "-", "/" → "_", no padding.
export function b64url(b64text: string): string {
  return b64text.replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

// A non-extractable AES-256-GCM key for encrypting and decrypting.
export async function aesKey(raw: Uint8Array): Promise<CryptoKey> {
  if (raw.length !== KEY_BYTES) throw new Error("the key must be " + String(KEY_BYTES) + " bytes");
  return subtle().importKey("raw", new Uint8Array(raw), { name: "AES-GCM" }, false, ["encrypt", "decrypt"]);
}

async function encrypt(key: CryptoKey, plain: Uint8Array<ArrayBuffer>): Promise<string> {
  const nonce = randomBytes(NONCE_BYTES);
  const sealed = new Uint8Array(await subtle().encrypt({ name: "AES-GCM", iv: nonce, tagLength: 128 }, key, plain));
  const out = new Uint8Array(NONCE_BYTES + sealed.length);
  out.set(nonce, 0);
  out.set(sealed, NONCE_BYTES);
  return b64(out);
}

// A new pairing key as its 44-character text.
export async function newKey(): Promise<string> {
  return b64(randomBytes(KEY_BYTES));
}

// nonce ‖ ciphertext ‖ tag, as base64; raises when the key text is unusable.
export async function seal(plain: string, keyB64: string): Promise<string> {
  const key = await aesKey(unb64(keyB64));
  return encrypt(key, new TextEncoder().encode(plain));
}

// The opened text, or null on any failure (bad base64, too short, bad key, any changed byte).
export async function open2(blob: string, keyB64: string): Promise<string | null> {
  try {
    const bytes = unb64(blob);
    if (bytes.length < NONCE_BYTES + TAG_BYTES) return null;
    const key = await aesKey(unb64(keyB64));
    const plain = await subtle().decrypt(
      { name: "AES-GCM", iv: bytes.subarray(0, NONCE_BYTES), tagLength: 128 },
      key,
      bytes.subarray(NONCE_BYTES),
    );
    // Malformed UTF-8 becomes U+FFFD; a leading byte-order mark is dropped.
    return new TextDecoder("utf-8").decode(plain);
  } catch {
    return null;
  }
}

// The key-encryption key that a pairing code and device id give (PBKDF2-HMAC-SHA-256).
export async function keyBoxKey(code: string, deviceId: string): Promise<CryptoKey> {
  const enc = new TextEncoder();
  const base = await subtle().importKey("raw", enc.encode(code), "PBKDF2", false, ["deriveBits"]);
  const bits = await subtle().deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt: enc.encode(deviceId), iterations: KEY_BOX_ITERATIONS },
    base,
    256,
  );
  return aesKey(new Uint8Array(bits));
}

// The pairing key sealed under the pairing code for the phone: always 80 characters.
export async function keyBox(code: string, deviceId: string, keyB64: string): Promise<string> {
  const raw = unb64(keyB64);
  if (raw.length !== KEY_BYTES) throw new Error("the key must be " + String(KEY_BYTES) + " bytes");
  return encrypt(await keyBoxKey(code, deviceId), raw);
}

// The envelope of one sealed wall state; `seq` numbers the sends on the realtime channel.
export async function sealState(stateJson: string, keyB64: string, seq?: number): Promise<SealedState> {
  const enc = await seal(stateJson, keyB64);
  return seq === undefined ? { v: SEALED_VERSION, enc } : { v: SEALED_VERSION, enc, seq };
}
