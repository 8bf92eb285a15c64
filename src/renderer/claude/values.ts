// How fields of posted JSON are read as text or as numbers.

export type JsonObject = Record<string, unknown>;

// The value as a plain object, or an empty one for anything else.
export function asObject(v: unknown): JsonObject {
  return typeof v === "object" && v !== null && !Array.isArray(v) ? (v as JsonObject) : {};
}

// Own keys only: a posted "constructor" or "__proto__" must not reach the prototype.
export function hasKey(o: JsonObject, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(o, key);
}

// Text form of a JSON value: strings as they are, numbers in their shortest round-trip form,
// true/false/null as words. Lists and objects (not expected) as compact JSON.
export function textForm(v: unknown): string {
  if (typeof v === "string") return v;
  if (typeof v === "number") return String(v);
  if (typeof v === "boolean") return v ? "true" : "false";
  if (v === null) return "null";
  if (v === undefined) return "";
  try {
    return JSON.stringify(v) ?? "";
  } catch {
    return "";
  }
}

// Text form of a field, where a missing key or a null value counts as empty.
export function fieldText(o: unknown, key: string): string {
  const obj = asObject(o);
  if (!hasKey(obj, key)) return "";
  const v = obj[key];
  return v === null ? "" : textForm(v);
}

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

// Number of a JSON value: numbers as they are, decimal strings (blanks around allowed) as
// their number, a blank string as 0, true as 1, false and null as 0; NaN for anything else.
export function numberOf(v: unknown): number {
  if (typeof v === "number") return v;
  if (typeof v === "boolean") return v ? 1 : 0;
  if (v === null) return 0;
  if (typeof v === "string") {
    const t = v.trim();
    if (t === "") return 0;
    return DECIMAL.test(t) ? Number(t) : NaN;
  }
  return NaN;
}

// An interval in seconds: the given number, or `fallback` for 0 or not-a-number, at least `min`.
export function intervalOf(v: unknown, min: number, fallback: number): number {
  const n = numberOf(v);
  return Math.max(min, n === 0 || Number.isNaN(n) ? fallback : n);
}
