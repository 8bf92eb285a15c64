#!/usr/bin/env bash
# The real program's project picker, driven with xdotool: chord+N lists the projects the
# host finds under the home folder, typing filters them, Enter opens the first as a Claude
# tile and Shift+Enter opens one as a shell tile. A stand-in agent is on PATH.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

mkdir -p "$ZK_TMP/bin" "$HOME/code/shop/.git" "$HOME/code/api-gateway"
printf '{"name": "northwind"}' >"$HOME/code/api-gateway/package.json"
ln -s "$ZK_ROOT/tests/fixtures/claude-standin" "$ZK_TMP/bin/claude"
export PATH="$ZK_TMP/bin:$PATH"
mkdir -p "$ZK_DATA"
printf '{"openAtLogin": false, "onboarded": true}' >"$ZK_DATA/state.json"

zk_start
zk_wait_window 60
zk_wait_for 'grep -q "setup stage: ready" "$ZK_LOG"' 30 || zk_fail "the setup probe did not finish"
xdotool windowfocus --sync "$ZK_WINDOW"

key() { xdotool key --window "$ZK_WINDOW" "$@"; }
spawns() { grep -c " spawn " "$ZK_LOG" 2>/dev/null || true; }

# Opens the picker, types a query and presses a key; a key right after the start can be
# lost before the view takes keys, so the whole step is tried again (at most four times).
pick() {
  local query="$1" enter="$2" before
  before="$(spawns)"
  for _ in 1 2 3 4; do
    key ctrl+shift+n
    sleep 1
    xdotool type --window "$ZK_WINDOW" --delay 60 "$query"
    sleep 0.5
    key "$enter"
    zk_wait_for '[ "$(spawns)" -gt "$before" ]' 8 && return 0
    key Escape
  done
  zk_fail "the picker opened nothing for \"$query\""
}

pick shop Return
line="$(grep " spawn " "$ZK_LOG" | tail -1)"
case "$line" in *"/bin/claude ["*" in $HOME/code/shop") ;; *) zk_fail "Enter did not open a Claude tile in ~/code/shop: $line" ;; esac
case "$line" in *'"-n", "shop"'*) ;; *) zk_fail "the tile is not named after its folder: $line" ;; esac
zk_pass "chord+N, \"shop\", Enter: a Claude tile named shop in ~/code/shop"

pick northwind shift+Return
line="$(grep " spawn " "$ZK_LOG" | tail -1)"
case "$line" in *"/claude ["*) zk_fail "Shift+Enter opened a Claude tile: $line" ;; esac
case "$line" in *" in $HOME/code/api-gateway") ;; *) zk_fail "Shift+Enter did not open ~/code/api-gateway: $line" ;; esac
zk_pass "chord+N, \"northwind\" (its package name), Shift+Enter: a shell tile in ~/code/api-gateway"

recents="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["recents"][:2])' "$ZK_DATA/state.json")"
[ "$recents" = "['$HOME/code/api-gateway', '$HOME/code/shop']" ] || zk_fail "recents: $recents"
zk_pass "both folders are recent, newest first"
