// Settings of the build for the remote link. The bundler puts the configured values in place
// of the names below; a bundle made without them (tests) gets the same placeholders as the
// build's defaults, which fail cleanly.

declare const ZELKWALL_API_BASE: string | undefined;
declare const ZELKWALL_PAIR_BASE: string | undefined;
declare const ZELKWALL_REALTIME_URL: string | undefined;
declare const ZELKWALL_REALTIME_KEY: string | undefined;

const API_BASE = typeof ZELKWALL_API_BASE === "string" ? ZELKWALL_API_BASE : "https://api.zelkwall.invalid";

/** Base of the pairing link (scheme and host); the link adds "/pair" and its fragment. */
export const PAIR_BASE = typeof ZELKWALL_PAIR_BASE === "string" ? ZELKWALL_PAIR_BASE : "https://zelkwall.invalid";

/** The realtime service's socket address; the channel client adds "/websocket" and its query. */
export const ENDPOINT =
  typeof ZELKWALL_REALTIME_URL === "string" ? ZELKWALL_REALTIME_URL : "wss://realtime.zelkwall.invalid/realtime/v1";

/** The realtime service's public key, sent as the connection parameter `apikey`. */
export const ANON_KEY = typeof ZELKWALL_REALTIME_KEY === "string" ? ZELKWALL_REALTIME_KEY : "public-anon-key";

/** The remote API's host name, as the pairing box names it in its failure note. */
export const SERVICE_HOST = hostOf(API_BASE);

function hostOf(url: string): string {
  try {
    return new URL(url).hostname;
  } catch {
    return url;
  }
}
