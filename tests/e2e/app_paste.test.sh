#!/usr/bin/env bash
# Big pastes in the real program, pasted with chord+V from the clipboard (xclip): 800 KB
# into cat, whose output the page must keep taking in, and 64 KB into a program in raw mode
# that never reads. Meanwhile the other tile takes typed commands, a tile's close works, and
# the window closes promptly with input still waiting.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home
command -v xclip >/dev/null || zk_fail "xclip is not installed (scripts/setup installs it)"

one="$ZK_TMP/one"
two="$ZK_TMP/two"
mkdir -p "$ZK_DATA" "$one" "$two"
printf '{"openAtLogin":false}' >"$ZK_DATA/state.json"

source "$(dirname "$0")/lib/typing.sh"
clipboard() { xclip -selection clipboard -i "$1"; }
# A program in raw mode that never reads; $1 tells its processes apart.
stuck() { echo "python3 -c 'import tty,time; tty.setraw(0); time.sleep(600)' $1"; }
stuck_pid() { pgrep -f "time.sleep\(600\) $1\$" | head -1; }

python3 -c 'import sys
with open(sys.argv[1], "w") as f:
    for i in range(10000): f.write("%05d " % i + "x" * 73 + "\n")' "$ZK_TMP/800k.txt"
head -c 65536 /dev/zero | tr '\0' y >"$ZK_TMP/64k.txt"

ZELKWALL_OPEN_SHELL="$one,$two" zk_start
zk_wait_window
zk_wait_for '[ "$(grep -c " tile open [0-9a-f]\{8\} shell in " "$ZK_LOG")" -eq 2 ]' 30 || zk_fail "the two shell tiles did not open"
xdotool windowfocus --sync "$ZK_WINDOW"
sleep 1
lands ready "$two" || lands ready2 "$two" || zk_fail "typing does not reach the second tile"

# 800 KB into cat: the echo and cat's output flow back to the page while the rest is written.
key ctrl+shift+1
lands on_one "$one" || zk_fail "chord+1 did not give the first tile the keyboard"
run "cat | tee $one/got.txt"
sleep 0.5
clipboard "$ZK_TMP/800k.txt"
key ctrl+shift+v
sleep 0.3
key ctrl+shift+2
lands alive1 "$two" || zk_fail "the other tile took no typed command during the paste into cat"
zk_wait_for "[ \"\$(stat -c %s $one/got.txt)\" -ge $(stat -c %s "$ZK_TMP/800k.txt") ]" 90 ||
  { shot cat; zk_fail "cat got $(stat -c %s "$one/got.txt") of $(stat -c %s "$ZK_TMP/800k.txt") bytes"; }
cmp -s "$one/got.txt" "$ZK_TMP/800k.txt" || zk_fail "the paste reached cat changed"
zk_pass "800 KB pasted into cat arrive whole while the other tile takes commands"
key ctrl+shift+1
key ctrl+d
lands after_cat "$one" || zk_fail "the first tile takes no command after the paste"

# 64 KB into a program that never reads: nothing waits for it.
run "$(stuck one)"
zk_wait_for "[ -n \"\$(stuck_pid one)\" ]" 10 || zk_fail "the raw-mode program did not start"
sleep 0.5
clipboard "$ZK_TMP/64k.txt"
key ctrl+shift+v
sleep 0.3
key ctrl+shift+2
lands alive2 "$two" || zk_fail "the other tile took no typed command after the paste into a program that does not read"
key ctrl+shift+comma
sleep 0.5
key Escape
sleep 0.3
lands after_sheet "$two" || zk_fail "typing after the settings sheet"
zk_pass "64 KB pasted into a program that does not read hold up no other tile nor the sheets"

# The stuck tile's close ends its program, input still waiting.
pid="$(stuck_pid one)"
key ctrl+shift+1
sleep 0.3
key ctrl+shift+w
sleep 0.5
key Return
zk_wait_for "! kill -0 $pid" 10 || { shot close; zk_fail "closing the tile did not end its program"; }
grep -q " kill [0-9a-f-]\{36\}$" "$ZK_LOG" || zk_fail "no kill line for the closed tile"
key ctrl+shift+1
lands after_close "$two" || zk_fail "the remaining tile takes no command after the close"
zk_pass "closing the tile ends the program that did not read its paste"

# The window closes at once with a paste still waiting.
run "$(stuck two)"
zk_wait_for "[ -n \"\$(stuck_pid two)\" ]" 10 || zk_fail "the second raw-mode program did not start"
pid="$(stuck_pid two)"
sleep 0.5
key ctrl+shift+v
sleep 0.5
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 10 || zk_fail "the window did not close with a paste waiting"
ZK_PID=""
zk_wait_for "! kill -0 $pid" 10 || zk_fail "the program outlived the window"
zk_pass "the window closes promptly with a paste waiting, and its programs end"
