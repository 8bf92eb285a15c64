#!/usr/bin/env bash
# The real program: the window, the page's boot, a second start, closing the window.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

mkdir -p "$ZK_DATA"
printf '{"keep":1}' >"$ZK_DATA/state.json"
zk_start
zk_wait_window
geometry="$(xdotool getwindowgeometry "$ZK_WINDOW" | sed -n 's/.*Geometry: //p')"
[ "$geometry" = "1440x900" ] || zk_fail "window is $geometry, not 1440x900"
icon="$(xprop -id "$ZK_WINDOW" -f _NET_WM_ICON 32c ' $0x$1' _NET_WM_ICON 2>/dev/null)"
[ "$icon" = "_NET_WM_ICON(CARDINAL) 256x256" ] || zk_fail "the window has no 256x256 icon: $icon"
zk_pass "the window opens at 1440x900 with its icon"

zk_wait_for 'grep -q " launch Zelkwall 1.0.8 on .*AppleWebKit" "$ZK_LOG"' 30 || zk_fail "the page never logged its launch line"
first_port="$(zk_start_ports | head -1)"
[ -n "$first_port" ] && [ "$first_port" -ge 7790 ] && [ "$first_port" -le 7799 ] || zk_fail "no start line"
zk_pass "the log holds the start line (port $first_port) and the page's launch line"

# The page paints its wall: the window soon shows many colours (text, buttons), not the
# single colour it has before the page draws.
count_colours() {
  import -window root "$ZK_TMP/shot.png" 2>/dev/null
  colours="$(convert "$ZK_TMP/shot.png" -crop 1440x900+0+0 +repage -unique-colors -format '%w' info: 2>/dev/null)"
  [ "${colours:-0}" -gt 16 ]
}
zk_wait_for count_colours 30 || zk_fail "the window shows only ${colours:-no} colours"
if [ -n "${ZK_SHOT:-}" ]; then cp "$ZK_TMP/shot.png" "$ZK_SHOT"; fi
zk_pass "the page paints the window ($colours colours)"

xdotool windowsize "$ZK_WINDOW" 300 200
sleep 0.5
read -r w h < <(xdotool getwindowgeometry "$ZK_WINDOW" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
[ "$w" -ge 900 ] && [ "$h" -ge 560 ] || zk_fail "the window shrank to ${w}x${h}"
xdotool windowsize "$ZK_WINDOW" 1440 900
zk_pass "the window stays at least 900x560 (asked for 300x200, got ${w}x${h})"

# Another window takes the focus; a second start gives it back to ours and ends with 0.
xmessage -name other -title other "other window" &
ZK_EXTRA_PIDS=$!
zk_wait_for 'xdotool search --onlyvisible --name "^other$"' 20 || zk_fail "the other window did not appear"
other="$(xdotool search --onlyvisible --name '^other$' | head -1)"
xdotool windowfocus --sync "$other"
[ "$(xdotool getwindowfocus)" = "$other" ] || zk_fail "could not move the focus away"
( cd "$ZK_TMP/tmp" && timeout 60 "$ZK_BIN" --open somewhere >"$ZK_TMP/second.txt" 2>&1 )
status=$?
[ "$status" -eq 0 ] || zk_fail "the second start ended with $status: $(cat "$ZK_TMP/second.txt")"
second_port="$(zk_start_ports | sed -n 2p)"
[ -n "$second_port" ] && [ "$second_port" != "$first_port" ] || zk_fail "the second start logged no port of its own"
[ "$(zk_visible_windows)" -eq 1 ] || zk_fail "the second start opened a window"
zk_wait_for '[ "$(xdotool getwindowfocus)" = "$ZK_WINDOW" ]' 10 || zk_fail "the running window did not take the focus"
kill "$ZK_EXTRA_PIDS" 2>/dev/null
zk_pass "a second start hands over (port $second_port), ends with 0 and focuses the running window"

before="$(stat -c %i "$ZK_DATA/state.json")"
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
status="$ZK_STATUS"
[ "$status" = "0" ] || zk_fail "closing the window ended the program with $status"
ZK_PID=""
# The host writes through a temporary file and a rename: a rewrite is a new file.
[ "$(stat -c %i "$ZK_DATA/state.json")" != "$before" ] || zk_fail "state.json was not rewritten"
python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if isinstance(d, dict) and d.get("keep")==1 else 1)' \
  "$ZK_DATA/state.json" || zk_fail "state.json lost the record: $(cat "$ZK_DATA/state.json")"
! grep -q "kill" "$ZK_LOG" || zk_fail "shut-down logged kill lines"
zk_pass "closing the window ends the program with 0 and rewrites state.json"
