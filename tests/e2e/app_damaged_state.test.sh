#!/usr/bin/env bash
# The real program on a saved record whose fields have the wrong types: it boots, reopens
# the saved shell tile, the tile takes typed text, and the next save writes each field
# with its own type.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

work="$ZK_TMP/work/proj"
mkdir -p "$work" "$ZK_DATA"
id="11111111-2222-4333-8444-555555555555"
python3 - "$ZK_DATA/state.json" "$work" "$id" <<'EOF'
import json, sys
path, work, tid = sys.argv[1:4]
tile = {"tileId": tid, "cwd": work, "name": "proj", "isShell": True, "sessionId": None, "wall": "",
        "order": 0, "title": 7, "userNamed": False, "lastPrompt": "check the cart " * 100000}
json.dump({"walls": 5, "currentWall": None, "recents": {}, "closed": {}, "tileNames": [],
           "openTiles": [tile, "junk"], "tileFeeds": {work: {"label": 5, "command": "true"}},
           "tileMetrics": {work: [{"label": 3}]}, "openAtLogin": False}, open(path, "w"))
EOF

zk_start
zk_wait_window
zk_wait_for 'grep -q " tile open ${id:0:8} shell in $work$" "$ZK_LOG"' 30 || zk_fail "the saved tile was not reopened"
for f in walls currentWall recents closed tileNames; do
  grep -q "state: saved $f is not of its type, default used" "$ZK_LOG" || zk_fail "no log line names $f"
done
zk_pass "a damaged record boots, names each field that took its default and reopens the saved tile"

sleep 1
xdotool windowfocus --sync "$ZK_WINDOW" 2>/dev/null
xdotool type --delay 25 "touch typed_here"
xdotool key Return
zk_wait_for '[ -f "$work/typed_here" ]' 30 || {
  import -window root "$ZK_TMP/failed.png" 2>/dev/null
  [ -n "${ZK_SHOT:-}" ] && cp "$ZK_TMP/failed.png" "$ZK_SHOT-damaged.png"
  zk_fail "the reopened tile does not take typed text"
}
zk_pass "the reopened tile is shown and takes typed text"

saved_ok() {
  python3 - "$ZK_DATA/state.json" "$id" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
assert d["walls"] == [] and d["currentWall"] == "" and d["closed"] == [] and d["tileNames"] == {}, d
assert d["recents"][0].endswith("/work/proj"), d["recents"]
[t] = d["openTiles"]
assert t["tileId"] == sys.argv[2] and t["lastPrompt"] is not None and len(t["lastPrompt"]) <= 2000, t
EOF
}
zk_wait_for saved_ok 15 || { saved_ok; zk_fail "the saved record does not have its fields' types"; }
[ "$(stat -c %s "$ZK_DATA/state.json")" -lt 20000 ] || zk_fail "state.json still carries the long prompt"
zk_pass "the next save writes every field with its type and the prompt at its bound"
