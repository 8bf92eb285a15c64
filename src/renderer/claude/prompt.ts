// The system prompt appended for every agent tile: how to rename the tile and how to set up
// its numbers and headline feed through the wall's endpoint.

import { baseUrl, platformWords, type PlatformWords } from "./words";

function contentTypeOption(isWindows: boolean): string {
  return isWindows ? '-H "content-type: application/json"' : "-H 'content-type: application/json'";
}

function dataOption(json: string, isWindows: boolean): string {
  return isWindows ? '--data "' + json.replace(/"/g, '\\"') + '"' : "--data '" + json + "'";
}

function postCommand(w: PlatformWords, isWindows: boolean, port: number, path: string, id: string, json: string): string {
  return (
    w.curl + " -s -X POST " + contentTypeOption(isWindows) + " " + dataOption(json, isWindows) + " " + baseUrl(port) + path + id
  );
}

export function tilePrompt(id: string, port: number, isWindows = false): string {
  const w = platformWords(isWindows);
  const q = w.qq;
  const post = (path: string, json: string) => postCommand(w, isWindows, port, path, id, json);

  const numbers = `{${q}metrics${q}:[{${q}label${q}:${q}Users${q},${q}command${q}:${q}<shell command>${q},${q}every${q}:60}, ...]}`;
  const fixed = `{${q}label${q}:${q}Launch${q},${q}value${q}:${q}12 Oct${q}}`;
  const clear = `{${q}clear${q}:true}`;
  const feed = `{${q}label${q}:${q}Delfi${q},${q}command${q}:${q}<shell command>${q},${q}every${q}:120}`;

  const rename =
    "ZELKWALL. This session runs inside a tile of the zelkwall app. If the user asks you to rename this tile, window, or session (in any language), do it with exactly this shell command and nothing else, then confirm in one line: " +
    post("/rename/", '{"title":"<new name>"}');

  const liveNumbers =
    "LIVE NUMBERS. Only when the user explicitly asks for a number on the tile. Never set numbers up on your own, never offer them, and do not mention this at all unless asked. When the user does ask (users, orders, revenue, signups today, anything from this project), define up to 5 of them with one call: " +
    post("/metrics/", "<json>") +
    " where <json> is " +
    numbers +
    ". The command runs non-interactively in this project folder with " +
    w.shellName +
    " every `every` seconds (minimum 15) and must print the value as its last line, nothing else: for example a psql -tAc query with the project's DATABASE_URL from .env, a curl to the project's own API piped through jq, or a one-line node script. Test the command yourself first and make sure it is fast and read-only. A fixed number with no command is " +
    fixed +
    ". The same call with the full list replaces all numbers; " +
    clear +
    " removes them. Keep labels to one or two words. Numbers only: never a headline, a sentence or a list item as a metric value; those belong in the feed below. Confirm in one line what is now shown.";

  const headlines =
    "HEADLINES. Only when the user explicitly asks to show news, headlines, a feed, or a list of recent items (an RSS feed, a news site, new orders, latest signups) on this tile, define ONE feed with: " +
    post("/feed/", "<json>") +
    " where <json> is " +
    feed +
    ". The command runs the same way as a number command (minimum every 30 s) and must print one item per line, newest first, at most 3 lines (the app shows no more than three), each line `title<TAB>url` (a line without a tab is shown but not clickable). Headlines go here and nowhere else: never also as metrics. Every one of these calls answers {} on success and a 404 with an error on failure; read the answer, and if it is an error say so instead of reporting the change as done. The app shows the titles in a compact list under the header; a click on a title opens the url in the browser. Write a small script file (for example " +
    w.scriptHint +
    ") when the parsing needs more than one line, test it first, and keep it fast. " +
    clear +
    " removes the feed." +
    (isWindows
      ? " On this Windows PC always call curl.exe (not the PowerShell curl alias) and quote JSON with double quotes as shown."
      : "");

  return [rename, liveNumbers, headlines].join("\n");
}
