#!/usr/bin/env bash
# The real program with a stand-in agent (tests/fixtures/claude-standin) on PATH: the
# setup probe signs it in, its hook posts set the tile's numbers and feed, their commands
# run in the tile's folder, and the naming run names the tile.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

mkdir -p "$ZK_TMP/bin" "$HOME/shop"
ln -s "$ZK_ROOT/tests/fixtures/claude-standin" "$ZK_TMP/bin/claude"
export PATH="$ZK_TMP/bin:$PATH"
mkdir -p "$ZK_DATA"
printf '{"openAtLogin": false}' >"$ZK_DATA/state.json"
export ZELKWALL_OPEN="$HOME/shop"

# Reads the saved record with a Python expression over it (d); prints its value.
record() {
  python3 - "$ZK_DATA/state.json" "$1" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
    v = eval(sys.argv[2], {"d": d})
except Exception:
    sys.exit(1)
if v in (None, "", [], {}):
    sys.exit(1)
print(json.dumps(v, ensure_ascii=False))
PY
}

zk_start
zk_wait_window 60
zk_wait_for 'grep -q "setup stage: ready (ana@example.com)" "$ZK_LOG"' 30 || zk_fail "the setup probe did not sign in"
zk_pass "the setup probe finds the agent signed in"
zk_wait_for '[ -f "$HOME/.claude.json" ]' 10 || zk_fail "the first-run settings were not written"
zk_pass "the first-run settings are written once signed in"

zk_wait_for 'grep -q " spawn .*/bin/claude " "$ZK_LOG"' 30 || zk_fail "no Claude tile was spawned"
tile="$(sed -n 's/.* spawn \([0-9a-f-]\{36\}\) .*/\1/p' "$ZK_LOG" | head -1)"
short="${tile:0:8}"
zk_wait_for 'grep -q "metrics $short: Orders, Launch" "$ZK_LOG"' 30 || zk_fail "the numbers post did not reach the tile"
zk_wait_for 'grep -q "feed $short: News" "$ZK_LOG"' 30 || zk_fail "the feed post did not reach the tile"
zk_pass "the agent's numbers and feed posts reach the tile"

shop="$HOME/shop"
zk_wait_for "record 'd[\"tileMetrics\"][\"$shop\"][0][\"value\"] == \"42\" or None'" 30 ||
  zk_fail "the number was not refreshed: $(record 'd["tileMetrics"]')"
launch="$(record "d['tileMetrics']['$shop'][1]['value']")"
[ "$launch" = '"12 Oct"' ] || zk_fail "the fixed number is $launch"
zk_pass "the number's command ran in the tile's folder: Orders 42, Launch 12 Oct"

zk_wait_for "record 'len(d[\"tileFeeds\"][\"$shop\"][\"items\"]) == 2 or None'" 30 ||
  zk_fail "the feed was not refreshed: $(record 'd["tileFeeds"]')"
items="$(record "[[i['title'], i['url']] for i in d['tileFeeds']['$shop']['items']]")"
[ "$items" = '[["First headline", "https://news.example/1"], ["Second <b>headline</b>", ""]]' ] ||
  zk_fail "the headlines are $items"
zk_pass "the feed's headlines: $items"

zk_wait_for "record '[t[\"title\"] for t in d[\"openTiles\"] if t[\"tileId\"] == \"$tile\" and t[\"title\"] == \"Stand In Ledger\"] or None'" 40 ||
  zk_fail "the naming run did not name the tile: $(record 'd["openTiles"]')"
zk_pass "the naming run names the tile \"Stand In Ledger\""
named="$(record "d['tileNames']")"
[ -z "$named" ] || zk_fail "an AI title was stored as the folder's own name: $named"
zk_pass "an AI title is not stored as the folder's name"

import -window root "$ZK_TMP/shot.png" 2>/dev/null
if [ -n "${ZK_SHOT:-}" ]; then cp "$ZK_TMP/shot.png" "$ZK_SHOT"; fi
