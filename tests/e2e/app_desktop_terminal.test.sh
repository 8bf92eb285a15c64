#!/usr/bin/env bash
# The real program's terminals as the desktop's own terminals behave, driven with xdotool
# under Xvfb and watched through files that typed commands make: a shell tile runs the
# user's shell ($SHELL); Alt with a key reaches bash's readline as Meta (Alt+B, Alt+.) and
# Ctrl+/ as 0x1F; AltGr still types the layout's characters (German, French, Polish); a
# middle click pastes the primary selection, not the clipboard, and nothing when it is
# empty; a selection of three lines reaches the primary selection with its line breaks.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home
command -v xclip >/dev/null || zk_fail "xclip is not installed (scripts/setup installs it)"
command -v setxkbmap >/dev/null || zk_fail "setxkbmap is not installed (scripts/setup installs it)"

one="$ZK_TMP/one"
mkdir -p "$ZK_DATA" "$one"
# A light page around the dark terminal, so the terminal's rows can be found on the screen.
printf '{"openAtLogin":false,"themeMode":"light"}' >"$ZK_DATA/state.json"

source "$(dirname "$0")/lib/typing.sh"
# Starts the program with one shell tile in $one under the given $SHELL.
start_with_shell() {
  SHELL="$1" ZELKWALL_OPEN_SHELL="$one" zk_start
  zk_wait_window
  zk_wait_for '[ "$(grep -c " tile open [0-9a-f]\{8\} shell in " "$ZK_LOG")" -ge 1 ]' 30 || zk_fail "the shell tile did not open"
  xdotool windowfocus --sync "$ZK_WINDOW"
  sleep 1
  lands "ready_$2" "$one" || lands "ready2_$2" "$one" || zk_fail "typing does not reach the tile"
}
stop() {
  zk_close_window "$ZK_WINDOW"
  zk_wait_exit "$ZK_PID" 30 || zk_fail "the program did not end"
  ZK_PID=""
  rm -f "$ZK_LOG"
}
# Runs "cat > FILE" in the tile (after $before, if set), sends the keys given, then ends
# the input; the file's bytes are in $captured.
before=""
capture() {
  local file="$one/$1"
  shift
  run "${before}cat > $file"
  sleep 0.4
  "$@"
  sleep 0.4
  key Return ctrl+d
  zk_wait_for "[ -s '$file' ]" 10
  sleep 0.3
  captured="$(cat "$file")"
}

# --- the user's shell
start_with_shell /bin/sh sh
run 'touch "shell_$(basename "$(readlink /proc/$$/exe)")"'
zk_wait_for "ls '$one' | grep -q '^shell_'" 15 || zk_fail "the shell did not answer"
[ -f "$one/shell_dash" ] || [ -f "$one/shell_sh" ] || zk_fail "SHELL=/bin/sh ran $(ls "$one" | grep '^shell_')"
zk_pass "with SHELL=/bin/sh a shell tile runs sh"
stop

start_with_shell /bin/bash bash
run 'touch "shell2_$(basename "$(readlink /proc/$$/exe)")"'
zk_wait_for "[ -f '$one/shell2_bash' ]" 15 || zk_fail "SHELL=/bin/bash ran $(ls "$one" | grep '^shell2_')"
zk_pass "with SHELL=/bin/bash a shell tile runs bash"

# --- Alt as Meta, on by default
xdotool type --delay 20 "touch wordleft wordright"
key alt+b
xdotool type --delay 20 "X"
key Return
zk_wait_for "[ -f '$one/Xwordright' ]" 10 || zk_fail "Alt+B did not move a word back: $(ls "$one")"
[ -f "$one/wordleft" ] || zk_fail "the word before was lost"
run "touch lastarg"
xdotool type --delay 20 "mv "
key alt+period
xdotool type --delay 20 " movedarg"
key Return
zk_wait_for "[ -f '$one/movedarg' ]" 10 || zk_fail "Alt+. did not yank the last argument: $(ls "$one")"
zk_pass "Alt+B and Alt+. reach readline as Meta keys"

capture ctrl_slash.txt key ctrl+slash
[ "$(printf '%s' "$captured" | od -An -tx1 | tr -d ' ')" = "1f" ] || zk_fail "Ctrl+/ sent: $(printf '%s' "$captured" | od -An -tx1)"
zk_pass "Ctrl+/ sends 0x1F"

# --- AltGr types the layout's characters with Alt as Meta on
altgr() { xdotool key ISO_Level3_Shift+"$1"; }
for case in "de q @" "fr agrave @" "pl a ą"; do
  set -- $case
  setxkbmap "$1" || zk_fail "setxkbmap $1"
  sleep 0.5
  capture "altgr_$1.txt" altgr "$2"
  [ "$captured" = "$3" ] || { setxkbmap us; zk_fail "AltGr+$2 on the $1 layout typed '$captured' ($(printf '%s' "$captured" | od -An -tx1))"; }
  zk_pass "AltGr+$2 types $3 on the $1 layout"
done
setxkbmap us
sleep 0.5

# --- the primary selection
printf 'FROMCLIP' | xclip -selection clipboard
printf 'FROMPRIMARY' | xclip -selection primary
eval "$(xdotool getwindowgeometry --shell "$ZK_WINDOW")"
middle() { xdotool mousemove --window "$ZK_WINDOW" $((WIDTH / 2)) $((HEIGHT / 2)) click 2; }
# The program asks for bracketed paste, as the agent and editors do.
before="printf '\\033[?2004h'; "
capture middle.txt middle
[ "$captured" = $'\e[200~FROMPRIMARY\e[201~' ] || zk_fail "a middle click pasted: $(printf '%s' "$captured" | cat -v)"
zk_pass "a middle click pastes the primary selection as one bracketed paste, not the clipboard"
printf '' | xclip -selection primary
middle_then_x() {
  middle
  sleep 0.5
  xdotool type x
}
capture middle_empty.txt middle_then_x
before=""
[ "$captured" = "x" ] || zk_fail "a middle click with no primary text sent: $(printf '%s' "$captured" | cat -v)"
zk_pass "a middle click with nothing selected sends nothing"

# Three lines at the top of the terminal, selected with the mouse from the first to the last.
run "clear; printf 'alpha one\\nbeta two\\ngamma three\\n'"
sleep 1
# The terminal's first row and column start where its dark backdrop begins, under the
# tile's light header and right of its light edge.
import -window "$ZK_WINDOW" "$ZK_TMP/rows.png"
top=$(convert "$ZK_TMP/rows.png" -crop "1x400+$((WIDTH / 4))+0" +repage txt:- | awk -F'[ ,:]+' '/#111113/ {print $2; exit}')
[ -n "$top" ] || zk_fail "the terminal was not found on the screen"
left=$(convert "$ZK_TMP/rows.png" -crop "100x1+0+$((top + 1))" +repage txt:- | awk -F'[ ,:]+' '/#111113/ {print $1; exit}')
[ -n "$left" ] || zk_fail "the terminal's left edge was not found"
# From inside the first cell to past the end of the third row, whatever the cell's height
# (13 to 18 px): y = 6 lies in the first row and y = 37 in the third.
xdotool mousemove --window "$ZK_WINDOW" $((left + 6)) $((top + 6)) mousedown 1 \
  mousemove --window "$ZK_WINDOW" $((WIDTH / 4)) $((top + 20)) \
  mousemove --window "$ZK_WINDOW" $((WIDTH / 2 - 20)) $((top + 37)) sleep 0.2 mouseup 1
zk_wait_for 'xclip -o -selection primary 2>/dev/null | grep -q three' 10 || { shot select; zk_fail "the selection did not reach the primary selection: '$(xclip -o -selection primary 2>&1)'"; }
primary="$(xclip -o -selection primary)"
[ "$primary" = $'alpha one\nbeta two\ngamma three' ] || zk_fail "the primary selection holds: $(printf '%s' "$primary" | cat -A)"
zk_pass "a three-line selection reaches the primary selection with its line breaks"
lands after_select "$one" || zk_fail "the tile lost the keyboard after the selection"

stop
