#!/usr/bin/env bash
# The real program with a launch list holding one folder name that is not UTF-8 (and one
# that is no folder): both are skipped with a log line each, and the other folders open; a
# page loaded again after its web process died does not open them again.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

one="$ZK_TMP/one"
two="$ZK_TMP/two"
latin1="$ZK_TMP/caf"$'\xe9'
mkdir -p "$ZK_DATA" "$one" "$two" "$latin1"
printf '{"openAtLogin":false}' >"$ZK_DATA/state.json"
ZELKWALL_OPEN_SHELL="$one,$latin1,$ZK_TMP/missing,$two" zk_start
zk_wait_window
zk_wait_for '[ "$(grep -c " tile open [0-9a-f]\{8\} shell in " "$ZK_LOG")" -eq 2 ]' 30 || zk_fail "the two good folders did not open"
grep -q " tile open [0-9a-f]\{8\} shell in $one$" "$ZK_LOG" || zk_fail "$one did not open"
grep -q " tile open [0-9a-f]\{8\} shell in $two$" "$ZK_LOG" || zk_fail "$two did not open"
grep -q " launch list ZELKWALL_OPEN_SHELL: skipped $ZK_TMP/caf"$'\xef\xbf\xbd'": not valid UTF-8$" "$ZK_LOG" ||
  zk_fail "no log line names the name that is not UTF-8"
grep -q " launch list ZELKWALL_OPEN_SHELL: skipped $ZK_TMP/missing: not a folder$" "$ZK_LOG" || zk_fail "no log line names the missing folder"
zk_pass "a name that is not UTF-8 and one that is no folder are skipped with a log line each; the two folders open"

# The launch list is the start's: with both tiles closed, a page loaded again after its web
# process died opens none of its folders anew.
saved_tiles() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["openTiles"]))' "$ZK_DATA/state.json" 2>/dev/null; }
xdotool windowfocus --sync "$ZK_WINDOW"
sleep 1
for left in 1 0; do
  xdotool key --delay 60 ctrl+shift+w
  sleep 0.8
  xdotool key Return
  zk_wait_for '[ "$(saved_tiles)" = '$left' ]' 10 || zk_fail "the tiles were not closed: $(saved_tiles) saved"
done
kill -9 "$(pgrep -P "$ZK_PID" -f WebKitWebProcess | head -1)"
zk_wait_for '[ "$(grep -c " launch Zelkwall " "$ZK_LOG")" -eq 2 ]' 15 || zk_fail "the page did not come back"
sleep 3
[ "$(grep -c " tile open " "$ZK_LOG")" -eq 2 ] || zk_fail "the page loaded again opened the launch folders anew"
zk_pass "a page loaded again after its web process died opens no launch folder anew"
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
ZK_PID=""
