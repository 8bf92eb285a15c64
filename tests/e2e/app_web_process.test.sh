#!/usr/bin/env bash
# The real program when its web process is killed (as an engine crash or the out-of-memory
# killer would): the page comes back within seconds with every tile in its place and its
# screen drawn again, each tile on its same session (same shell, same variables), typing
# reaches it; a web process that dies a third time within a minute is not started again and
# the sessions still end with the window.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

one="$ZK_TMP/one"
two="$ZK_TMP/two"
mkdir -p "$ZK_DATA" "$one" "$two"
printf '{"openAtLogin":false}' >"$ZK_DATA/state.json"

shot() { import -window root "$ZK_TMP/$1.png" 2>/dev/null; [ -n "${ZK_SHOT:-}" ] && cp "$ZK_TMP/$1.png" "$ZK_SHOT-$1.png"; true; }
run() {
  xdotool type --delay 20 "$1"
  xdotool key Return
}
web_process() { pgrep -P "$ZK_PID" -f WebKitWebProcess | head -1; }
count() { grep -c "$1" "$ZK_LOG"; }

ZELKWALL_OPEN_SHELL="$one,$two" zk_start
zk_wait_window
zk_wait_for '[ "$(count " tile open [0-9a-f]\{8\} shell in ")" -eq 2 ]' 30 || zk_fail "the two shell tiles did not open"
xdotool windowfocus --sync "$ZK_WINDOW"
sleep 1
# The last tile opened has the keyboard; a key right after the start can be lost, so try twice.
run "echo \$\$ > $two/pid" && zk_wait_for "[ -s $two/pid ]" 10 || { run "echo \$\$ > $two/pid"; zk_wait_for "[ -s $two/pid ]" 10; } ||
  zk_fail "typing does not reach the second tile"
shell_pid="$(cat "$two/pid")"
run "export ZK_MARK=kept-42; clear; seq -f 'line %g of the screen before the crash' 1 40; touch $two/drawn"
zk_wait_for "[ -e $two/drawn ]" 10 || zk_fail "the screen was not filled"
sleep 1.5
shot before

first="$(web_process)"
[ -n "$first" ] || zk_fail "no web process under the program"
# The script engine's collector settings reach the web process and no tile's program.
for setting in JSC_smallHeapGrowthFactor=1.25 JSC_numberOfGCMarkers=1 JSC_useConcurrentGC=0; do
  tr '\0' '\n' <"/proc/$first/environ" | grep -qx "$setting" || zk_fail "the web process runs without $setting"
done
! tr '\0' '\n' <"/proc/$shell_pid/environ" | grep -q '^JSC_' || zk_fail "the tile's shell inherited the engine's settings"
zk_pass "the engine's collector settings reach the web process and not the tile's shell"
kill -9 "$first"
zk_wait_for '[ "$(count "tile attach [0-9a-f]\{8\} shell in ")" -eq 2 ]' 15 ||
  { shot lost; zk_fail "the page did not come back with its two tiles: $(web_process)"; }
[ "$(count "web process died: the page is loaded again")" -eq 1 ] || zk_fail "the death is not logged as one line"
[ "$(count " spawn ")" -eq 2 ] || zk_fail "a session was started anew instead of taken over"
second="$(web_process)"
[ -n "$second" ] && [ "$second" != "$first" ] || zk_fail "no new web process"
zk_pass "a killed web process is noticed, logged and replaced; both tiles take their sessions over"

# The same screen as before: the same tiles in the same places, their screens drawn again.
sleep 2
shot after
differ="$(compare -metric AE -fuzz 15% "$ZK_TMP/before.png" "$ZK_TMP/after.png" null: 2>&1)"
[ "${differ%%.*}" -lt 1500 ] 2>/dev/null || zk_fail "the wall looks different after the reload: $differ pixels differ"
zk_pass "the wall looks as before: $differ pixels differ"

xdotool windowfocus --sync "$ZK_WINDOW"
run "echo \$\$ \$ZK_MARK > $two/after"
zk_wait_for "[ -s $two/after ]" 10 || zk_fail "typing does not reach the tile after the reload"
[ "$(cat "$two/after")" = "$shell_pid kept-42" ] || zk_fail "not the same shell: $(cat "$two/after"), pid before $shell_pid"
zk_pass "typing reaches the same shell (pid $shell_pid), its variable still set"

# The hook endpoint goes on for the tile: the agent's rename reaches the new page, which saves it.
port="$(zk_start_ports | tail -1)"
id="$(grep -F " in $two" "$ZK_LOG" | sed -n 's/^.* spawn \([0-9a-f-]\{36\}\) .*$/\1/p' | head -1)"
[ -n "$id" ] || zk_fail "no spawn line for the second tile"
code="$(curl -s --noproxy '*' -o /dev/null -w '%{http_code}' -X POST -d '{"title":"renamed after the crash"}' "http://127.0.0.1:$port/rename/$id")"
[ "$code" = "200" ] || zk_fail "the hook endpoint answered $code for the tile after the reload"
zk_wait_for 'grep -q "renamed after the crash" "$ZK_DATA/state.json"' 10 || zk_fail "the rename did not reach the new page"
zk_pass "the hook endpoint's posts for the tile reach the new page"

# A second death within the minute is still recovered; the third is not.
kill -9 "$second"
zk_wait_for '[ "$(count "tile attach [0-9a-f]\{8\} shell in ")" -eq 4 ]' 15 || zk_fail "the page did not come back a second time"
third="$(web_process)"
kill -9 "$third"
zk_wait_for '[ "$(count "for the third time within a minute: the page is not loaded again")" -eq 1 ]' 10 ||
  zk_fail "the third death is not logged"
sleep 3
[ -z "$(web_process)" ] || zk_fail "a web process was started after the third death"
[ "$(count "tile attach")" -eq 4 ] || zk_fail "the page came back after the third death"
kill -0 "$shell_pid" 2>/dev/null || zk_fail "the shell ended with the web process"
shot gave_up
zk_pass "after a third death within a minute the page is not loaded again and the sessions still run"

# The window's button loads it once more, on the same sessions.
xdotool windowfocus --sync "$ZK_WINDOW"
xdotool key --window "$ZK_WINDOW" Return
zk_wait_for '[ "$(count "tile attach [0-9a-f]\{8\} shell in ")" -eq 6 ]' 15 || { shot again; zk_fail "the page did not come back from the window's button"; }
xdotool windowfocus --sync "$ZK_WINDOW"
sleep 1
run "echo \$\$ \$ZK_MARK > $two/again"
zk_wait_for "[ -s $two/again ]" 10 || zk_fail "typing does not reach the tile after the button"
[ "$(cat "$two/again")" = "$shell_pid kept-42" ] || zk_fail "not the same shell after the button: $(cat "$two/again")"
zk_pass "the window's button loads the page again on the same sessions"

zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 15 || zk_fail "the program did not end with its window"
ZK_PID=""
zk_wait_for "! kill -0 $shell_pid" 10 || zk_fail "the shell outlived the window"
zk_pass "closing the window ends the program and its sessions"
