#!/usr/bin/env bash
# The real program: ZELKWALL_OPEN_SHELL opens a shell tile, text typed into the window
# reaches the shell, and after quitting and starting again the tile comes back under the
# same id in the same folder (whose name the folder check must take as one word).
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

work="$ZK_TMP/work/it's \$(touch pwned) here"
mkdir -p "$work"
# Where a command that leaked out of the folder check would leave its file.
cd "$ZK_TMP/tmp"

# The saved open tiles as "id cwd" lines.
open_tiles() {
  python3 -c '
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception:
    sys.exit(1)
for t in d.get("openTiles", []):
    print(t["tileId"], t["cwd"])
' "$ZK_DATA/state.json"
}

# Types a command into the focused window and waits for the file it creates.
type_and_wait() {
  local made="$work/$1"
  xdotool windowfocus --sync "$ZK_WINDOW" 2>/dev/null
  xdotool type --delay 25 "touch $1"
  xdotool key Return
  zk_wait_for '[ -f "$made" ]' 30 || { shot "failed-$1"; return 1; }
}

shot() {
  import -window root "$ZK_TMP/$1.png" 2>/dev/null
  if [ -n "${ZK_SHOT:-}" ]; then cp "$ZK_TMP/$1.png" "$ZK_SHOT-$1.png"; fi
}

ZELKWALL_OPEN_SHELL="$work" zk_start
zk_wait_window
zk_wait_for 'grep -q " tile open [0-9a-f]\{8\} shell in $work$" "$ZK_LOG"' 30 || zk_fail "no shell tile was opened"
sleep 1
type_and_wait typed_first || zk_fail "the typed command did not reach the shell"
zk_pass "a shell tile opens from ZELKWALL_OPEN_SHELL and takes typed text"

zk_wait_for '[ "$(open_tiles | wc -l)" -eq 1 ]' 10 || zk_fail "state.json has no open tile: $(cat "$ZK_DATA/state.json")"
read -r id cwd < <(open_tiles)
[ "$cwd" = "$work" ] || zk_fail "the saved tile's folder is $cwd"
shot first
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
[ "$ZK_STATUS" = "0" ] || zk_fail "closing the window ended the program with $ZK_STATUS"
ZK_PID=""
[ "$(open_tiles | cut -d' ' -f1)" = "$id" ] || zk_fail "after quitting, state.json holds: $(open_tiles)"
zk_pass "quitting keeps the tile $id in state.json"

zk_start
zk_wait_window
zk_wait_for '[ "$(grep -c " tile open ${id:0:8} shell in $work$" "$ZK_LOG")" -eq 2 ]' 30 ||
  zk_fail "the saved tile was not reopened"
! grep -q "reopen: folder missing" "$ZK_LOG" || zk_fail "the folder check missed the folder"
zk_wait_for 'grep -q "\"tileId\": \"$id\"" "$ZK_DATA/state.json"' 10 || zk_fail "the reopened tile was not saved"
[ "$(open_tiles)" = "$id $work" ] || zk_fail "after the restart, state.json holds: $(open_tiles)"
sleep 1
type_and_wait typed_second || zk_fail "the reopened tile does not take typed text"
[ -z "$(find "$ZK_TMP" -name pwned)" ] ||
  zk_fail "the folder's name ran as a command"
shot second
zk_pass "a new start reopens the tile under the same id in its folder, and it takes typed text"

# The hook endpoint knows the reopened id (and only ids of the wall's tiles).
port="$(zk_start_ports | tail -1)"
post() { curl -s --noproxy '*' -o /dev/null -w '%{http_code}' -X POST -d '{}' "http://127.0.0.1:$port/hook/$1/Stop"; }
[ "$(post "$id")" = "200" ] || zk_fail "the hook endpoint refused the reopened tile"
[ "$(post 00000000-0000-4000-8000-000000000000)" = "404" ] || zk_fail "the hook endpoint took an unknown tile"
zk_pass "the hook endpoint takes posts for the reopened tile and refuses others"

zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
ZK_PID=""
