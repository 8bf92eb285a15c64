#!/usr/bin/env bash
# The real program with the real agent (signed in against the model stand-in,
# tests/fixtures/model-standin.mjs): three agent tiles in three trusted folders that never
# get a prompt come back through three restarts of the program, each time the same tiles
# under the same ids, in their order, each running a fresh session (their conversations
# have no transcript to resume). Then one folder is deleted while the program is closed:
# at the next start its tile goes to the history with one notice, and reopening that entry
# from the history starts nothing and keeps the entry. The agent is installed from npm for
# the run (or taken from ZK_CLAUDE_BIN); when that cannot be done the test skips and says why.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

zk_install_agent
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY ANTHROPIC_AUTH_TOKEN
export PATH="$ZK_TMP/bin:$PATH" DISABLE_AUTOUPDATER=1 NO_PROXY=127.0.0.1,localhost

node "$ZK_ROOT/tests/fixtures/model-standin.mjs" --log "$ZK_TMP/model.txt" >"$ZK_TMP/model.port" &
ZK_EXTRA_PIDS="$!"
zk_wait_for 'grep -q "^port " "$ZK_TMP/model.port"' 10 || zk_fail "the model stand-in did not start"
key="sk-ant-api03-$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')"
export ANTHROPIC_BASE_URL="http://127.0.0.1:$(sed -n 's/^port //p' "$ZK_TMP/model.port")" ANTHROPIC_API_KEY="$key"

folders=("$HOME/alpha" "$HOME/beta" "$HOME/gamma")
mkdir -p "${folders[@]}" "$ZK_DATA"
python3 - "$HOME/.claude.json" "${key: -20}" "${folders[@]}" <<'PY'
import json, sys
path, key, *folders = sys.argv[1:]
json.dump({"hasCompletedOnboarding": True, "theme": "dark",
           "customApiKeyResponses": {"approved": [key], "rejected": []},
           "projects": {f: {"hasTrustDialogAccepted": True} for f in folders}}, open(path, "w"))
PY
printf '{"openAtLogin": false, "aiTitles": false, "themeMode": "dark"}' >"$ZK_DATA/state.json"

shot() {
  import -window root "$ZK_TMP/$1.png" 2>/dev/null
  if [ -n "${ZK_SHOT:-}" ]; then cp "$ZK_TMP/$1.png" "$ZK_SHOT-$1.png"; fi
}
fail() { shot failed; zk_fail "$*"; }
look() { python3 "$ZK_LIB/tile_look.py" "$ZK_WINDOW" "$1"; }
# The saved open tiles as "id folder session" lines, in their saved order.
saved_tiles() {
  python3 - "$ZK_DATA/state.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
for t in sorted(d.get("openTiles") or [], key=lambda t: t.get("order", 0)):
    print(t.get("tileId"), t.get("cwd"), t.get("sessionId"))
PY
}
# Whether every saved tile has a session id that none of the earlier runs had.
fresh_sessions() {
  local n
  n="$(saved_tiles | awk '{print $3}' | grep -v '^None$' | grep -vxF -f "$ZK_TMP/sessions.seen" | sort -u | wc -l)"
  [ "$n" -eq "$1" ]
}
ids() { saved_tiles | awk '{print $1, $2}'; }
# The log since the start of the current run.
run_log() { tail -n "+$((log_mark + 1))" "$ZK_LOG"; }
start_run() {
  log_mark=0
  [ -f "$ZK_LOG" ] && log_mark="$(wc -l <"$ZK_LOG")"
  zk_start
  zk_wait_window 60
}
stop_run() {
  saved_tiles | awk '{print $3}' >>"$ZK_TMP/sessions.seen"
  zk_close_window "$ZK_WINDOW"
  zk_wait_exit "$ZK_PID" 30 || fail "the program did not end"
  ZK_PID=""
}
touch "$ZK_TMP/sessions.seen"
log_mark=0

ZELKWALL_OPEN="$(IFS=,; echo "${folders[*]}")" start_run
zk_wait_for 'fresh_sessions 3' 90 || fail "the agents' SessionStart did not reach the three tiles: $(saved_tiles | tr '\n' '|')"
first="$(ids)"
[ "$(echo "$first" | awk '{print $2}' | tr '\n' ' ')" = "${folders[*]} " ] || fail "the tiles are saved as: $first"
zk_wait_for '[ "$(look 3)" = "idle idle idle" ]' 20 || fail "three started tiles read: $(look 3)"
zk_pass "three agent tiles start and save their ids and sessions"

for round in 1 2 3; do
  stop_run
  start_run
  zk_wait_for 'fresh_sessions 3' 90 || fail "restart $round: not every tile started a session: $(saved_tiles | tr '\n' '|')"
  [ "$(ids)" = "$first" ] || fail "restart $round: the tiles came back as: $(ids | tr '\n' '|') instead of $(echo "$first" | tr '\n' '|')"
  spawns="$(run_log | grep -c " spawn ")"
  [ "$spawns" -eq 3 ] || fail "restart $round: $spawns sessions were started"
  for id in $(echo "$first" | awk '{print $1}'); do
    grep -q " spawn $id " <(run_log) || fail "restart $round: no session under the id $id"
  done
  sleep 3
  grep -q "tile exit" <(run_log) && fail "restart $round: a tile ended: $(run_log | grep "tile exit")"
  [ "$(look 3)" = "idle idle idle" ] || fail "restart $round: the tiles read $(look 3)"
  zk_pass "restart $round: the same three tiles under the same ids, each running a fresh session"
done
grep -q "saved conversation has no transcript, starting fresh" <(run_log) ||
  fail "the tiles did not start fresh for want of a transcript"

# A folder deleted while the program is closed.
stop_run
gone="${folders[1]}"
gone_id="$(echo "$first" | awk 'NR == 2 {print $1}')"
rm -rf "$gone"
start_run
zk_wait_for 'grep -q "reopen: folder missing, kept in history: $gone" <(run_log)' 60 || fail "the missing folder was not noticed"
zk_wait_for '[ "$(saved_tiles | wc -l)" -eq 2 ]' 60 || fail "the open tiles are: $(saved_tiles | tr '\n' '|')"
sleep 2
shot notice
python3 - "$ZK_DATA/state.json" "$gone_id" <<'PY' || fail "the tile of the missing folder is not first in the history"
import json, sys
d = json.load(open(sys.argv[1]))
sys.exit(0 if (d.get("closed") or [{}])[0].get("tileId") == sys.argv[2] else 1)
PY
zk_pass "at start the tile of a deleted folder goes to the history"

# The notice is a sheet: Escape closes it; chord+Y opens the history, whose first entry
# is that tile (the sheet stands 60 px below the bar, the list under its head).
xdotool key --window "$ZK_WINDOW" Escape
sleep 0.5
xdotool key --window "$ZK_WINDOW" ctrl+shift+y
sleep 1
read -r wx wy ww < <(xdotool getwindowgeometry --shell "$ZK_WINDOW" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} END{print x, y, w}')
before="$(run_log | grep -c " spawn ")"
xdotool mousemove "$((wx + ww / 2))" "$((wy + 140))" click 1
zk_wait_for 'grep -q "history: folder missing, not reopened: $gone" <(run_log)' 15 || { shot history; fail "the history entry was not tried"; }
sleep 2
shot alert
[ "$(run_log | grep -c " spawn ")" -eq "$before" ] || fail "reopening the entry started a session: $(run_log | grep " spawn " | tail -1)"
[ ! -e "$gone" ] || fail "the deleted folder came back"
python3 - "$ZK_DATA/state.json" "$gone_id" <<'PY' || fail "the entry left the history"
import json, sys
d = json.load(open(sys.argv[1]))
sys.exit(0 if any(c.get("tileId") == sys.argv[2] for c in d.get("closed") or []) else 1)
PY
zk_pass "reopening the deleted folder's entry starts nothing and keeps the entry"
