import { describe, expect, it } from "vitest";
import { tilePrompt } from "./prompt";

const ID = "6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41";

const POSIX = [
  "ZELKWALL. This session runs inside a tile of the zelkwall app. If the user asks you to rename this tile, window, or session (in any language), do it with exactly this shell command and nothing else, then confirm in one line: curl -s -X POST -H 'content-type: application/json' --data '{\"title\":\"<new name>\"}' http://127.0.0.1:7793/rename/6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41",
  "LIVE NUMBERS. Only when the user explicitly asks for a number on the tile. Never set numbers up on your own, never offer them, and do not mention this at all unless asked. When the user does ask (users, orders, revenue, signups today, anything from this project), define up to 5 of them with one call: curl -s -X POST -H 'content-type: application/json' --data '<json>' http://127.0.0.1:7793/metrics/6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41 where <json> is {\"metrics\":[{\"label\":\"Users\",\"command\":\"<shell command>\",\"every\":60}, ...]}. The command runs non-interactively in this project folder with the user's shell every `every` seconds (minimum 15) and must print the value as its last line, nothing else: for example a psql -tAc query with the project's DATABASE_URL from .env, a curl to the project's own API piped through jq, or a one-line node script. Test the command yourself first and make sure it is fast and read-only. A fixed number with no command is {\"label\":\"Launch\",\"value\":\"12 Oct\"}. The same call with the full list replaces all numbers; {\"clear\":true} removes them. Keep labels to one or two words. Numbers only: never a headline, a sentence or a list item as a metric value; those belong in the feed below. Confirm in one line what is now shown.",
  "HEADLINES. Only when the user explicitly asks to show news, headlines, a feed, or a list of recent items (an RSS feed, a news site, new orders, latest signups) on this tile, define ONE feed with: curl -s -X POST -H 'content-type: application/json' --data '<json>' http://127.0.0.1:7793/feed/6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41 where <json> is {\"label\":\"Delfi\",\"command\":\"<shell command>\",\"every\":120}. The command runs the same way as a number command (minimum every 30 s) and must print one item per line, newest first, at most 3 lines (the app shows no more than three), each line `title<TAB>url` (a line without a tab is shown but not clickable). Headlines go here and nowhere else: never also as metrics. Every one of these calls answers {} on success and a 404 with an error on failure; read the answer, and if it is an error say so instead of reporting the change as done. The app shows the titles in a compact list under the header; a click on a title opens the url in the browser. Write a small script file (for example ~/.zelkwall-<name>.py) when the parsing needs more than one line, test it first, and keep it fast. {\"clear\":true} removes the feed.",
].join("\n");

const WINDOWS = [
  'ZELKWALL. This session runs inside a tile of the zelkwall app. If the user asks you to rename this tile, window, or session (in any language), do it with exactly this shell command and nothing else, then confirm in one line: curl.exe -s -X POST -H "content-type: application/json" --data "{\\"title\\":\\"<new name>\\"}" http://127.0.0.1:7793/rename/6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41',
  'LIVE NUMBERS. Only when the user explicitly asks for a number on the tile. Never set numbers up on your own, never offer them, and do not mention this at all unless asked. When the user does ask (users, orders, revenue, signups today, anything from this project), define up to 5 of them with one call: curl.exe -s -X POST -H "content-type: application/json" --data "<json>" http://127.0.0.1:7793/metrics/6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41 where <json> is {\\"metrics\\":[{\\"label\\":\\"Users\\",\\"command\\":\\"<shell command>\\",\\"every\\":60}, ...]}. The command runs non-interactively in this project folder with PowerShell every `every` seconds (minimum 15) and must print the value as its last line, nothing else: for example a psql -tAc query with the project\'s DATABASE_URL from .env, a curl to the project\'s own API piped through jq, or a one-line node script. Test the command yourself first and make sure it is fast and read-only. A fixed number with no command is {\\"label\\":\\"Launch\\",\\"value\\":\\"12 Oct\\"}. The same call with the full list replaces all numbers; {\\"clear\\":true} removes them. Keep labels to one or two words. Numbers only: never a headline, a sentence or a list item as a metric value; those belong in the feed below. Confirm in one line what is now shown.',
  'HEADLINES. Only when the user explicitly asks to show news, headlines, a feed, or a list of recent items (an RSS feed, a news site, new orders, latest signups) on this tile, define ONE feed with: curl.exe -s -X POST -H "content-type: application/json" --data "<json>" http://127.0.0.1:7793/feed/6f1c2a9e-3b7d-4e21-9a55-0c8d7e6f5a41 where <json> is {\\"label\\":\\"Delfi\\",\\"command\\":\\"<shell command>\\",\\"every\\":120}. The command runs the same way as a number command (minimum every 30 s) and must print one item per line, newest first, at most 3 lines (the app shows no more than three), each line `title<TAB>url` (a line without a tab is shown but not clickable). Headlines go here and nowhere else: never also as metrics. Every one of these calls answers {} on success and a 404 with an error on failure; read the answer, and if it is an error say so instead of reporting the change as done. The app shows the titles in a compact list under the header; a click on a title opens the url in the browser. Write a small script file (for example %USERPROFILE%\\.zelkwall-<name>.py) when the parsing needs more than one line, test it first, and keep it fast. {\\"clear\\":true} removes the feed. On this Windows PC always call curl.exe (not the PowerShell curl alias) and quote JSON with double quotes as shown.',
].join("\n");

function count(text: string, part: string): number {
  return text.split(part).length - 1;
}

describe("appended prompt", () => {
  it.each([
    ["POSIX", false, POSIX],
    ["Windows", true, WINDOWS],
  ])("%s text, whole", (_name, isWindows, want) => {
    const got = tilePrompt(ID, 7793, isWindows);
    expect(got).toBe(want);
    expect(got.endsWith("\n")).toBe(false);
    expect(got.split("\n")).toHaveLength(3);
    expect(count(got, ID)).toBe(3);
    expect(count(got, "7793")).toBe(3);
  });

  it("defaults to the POSIX form", () => {
    expect(tilePrompt(ID, 7793)).toBe(POSIX);
  });

  it.each([
    ["9d3e0c55-1f2a-4b6c-8d7e-2a1b0c9d8e7f", 7790],
    ["0b0a8a40-0000-4000-8000-000000000001", 7799],
    ["a4c1e2f3-5b6d-4a7e-9f80-112233445566", 65535],
  ])("carries id %s and port %d three times each", (id, port) => {
    const got = tilePrompt(id, port);
    expect(count(got, id)).toBe(3);
    for (const route of ["/rename/", "/metrics/", "/feed/"]) expect(got).toContain(route + id);
    expect(count(got, "http://127.0.0.1:" + port + "/")).toBe(3);
  });
});
