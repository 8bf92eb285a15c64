// Small text helpers shared by the tile and the rest of the page. No DOM.

export function esc(text: string): string {
  return text.replace(/[&<>"]/g, (c) => (c === "&" ? "&amp;" : c === "<" ? "&lt;" : c === ">" ? "&gt;" : "&quot;"));
}

// "~" for the home folder; only the last two folders of a long path.
export function prettyPath(path: string, home: string): string {
  let p = path;
  if (home && path.startsWith(home)) {
    // Only at a folder boundary: /home/al must not turn /home/alice into "~ice".
    const next = path.charAt(home.length);
    if (next === "" || next === "/" || next === "\\" || /[\\/]$/.test(home)) p = "~" + path.slice(home.length);
  }
  if (p.length > 48) {
    const parts = p.split(/[\\/]/).filter((s) => s !== "");
    p = "\u2026/" + parts.slice(-2).join("/");
  }
  return p;
}

export function samePath(a: string, b: string): boolean {
  const norm = (s: string) => s.replace(/[\\/]+$/, "").toLowerCase();
  return norm(a) === norm(b);
}

export const DARK_RAMP = ["#7AA2E0", "#86C1A6", "#D6A96A", "#C58FA8", "#9B9BD8", "#74C0C7", "#C49A7A", "#A9BE7C"];

const utf8 = new TextEncoder();

// The same folder always gets the same colour (djb2 over its UTF-8 bytes).
export function tintFor(cwd: string): string {
  let h = 5381;
  for (const b of utf8.encode(cwd)) h = (h * 33 + b) >>> 0;
  return DARK_RAMP[h % 8];
}
