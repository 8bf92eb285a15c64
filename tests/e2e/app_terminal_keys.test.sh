#!/usr/bin/env bash
# The real program's keys around its terminals, driven with xdotool under Xvfb and watched
# through files that typed commands make: Ctrl with a letter reaches the shell; the chord
# is Ctrl+Shift (its digits and = count by their key); chord+C copies the selection to the
# clipboard and chord+V pastes it as one bracketed paste (read and set with xclip); after
# every sheet closes, and after a tab switch, typing lands in the terminal it should.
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
saved() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get(sys.argv[2]))' "$ZK_DATA/state.json" "$1" 2>/dev/null; }

ZELKWALL_OPEN_SHELL="$one,$two" zk_start
zk_wait_window
zk_wait_for '[ "$(grep -c " tile open [0-9a-f]\{8\} shell in " "$ZK_LOG")" -eq 2 ]' 30 || zk_fail "the two shell tiles did not open"
xdotool windowfocus --sync "$ZK_WINDOW"
sleep 1
# The last tile opened has the keyboard; a key right after the start can be lost, so try twice.
lands ready "$two" || lands ready2 "$two" || zk_fail "typing does not reach the second tile"

# The chord's digits, by their key: Ctrl+Shift+1 gives "!" on this layout.
key ctrl+shift+1
lands digit1 "$one" || zk_fail "chord+1 did not give the first tile the keyboard"
key ctrl+shift+2
lands digit2 "$two" || zk_fail "chord+2 did not give the second tile the keyboard"
key ctrl+shift+1
zk_pass "chord+1 and chord+2 move the keyboard between the tiles"

# Ctrl alone is the shell's: Ctrl+W deletes the word before the cursor, Ctrl+U the line.
xdotool type --delay 20 "touch kept dropped"
key ctrl+w
key Return
zk_wait_for "[ -f '$one/kept' ]" 15 || zk_fail "the command with Ctrl+W did not run"
[ ! -e "$one/dropped" ] || zk_fail "Ctrl+W did not delete the word in the shell"
xdotool type --delay 20 "touch gone"
key ctrl+u
lands after_u "$one" || zk_fail "typing after Ctrl+U"
[ ! -e "$one/gone" ] || zk_fail "Ctrl+U did not clear the line"
grep -q "picker\|sheet" "$ZK_LOG" && zk_fail "a Ctrl key reached the wall: $(grep 'picker\|sheet' "$ZK_LOG")"
zk_pass "Ctrl+W and Ctrl+U reach the shell"

key ctrl+shift+equal
zk_wait_for '[ "$(saved zoomScale)" = "1.1" ]' 10 || zk_fail "chord+= did not step the zoom scale: $(saved zoomScale)"
key ctrl+shift+minus
zk_wait_for '[ "$(saved zoomScale)" = "1.0" ] || [ "$(saved zoomScale)" = "1" ]' 10 || zk_fail "chord+- did not step it back"
zk_pass "chord+= and chord+- step the zoom scale"

# Paste: what another program put on the clipboard arrives as one bracketed paste when
# the program asked for it (cat -v shows the markers).
printf 'pasted text' | xclip -selection clipboard
run "printf '\\033[?2004h'; cat -v > $one/paste.txt"
sleep 0.5
key ctrl+shift+v
sleep 0.5
key Return ctrl+d
zk_wait_for "grep -q 'pasted' '$one/paste.txt'" 15 || zk_fail "chord+V pasted nothing: $(cat "$one/paste.txt" 2>&1)"
grep -qF '^[[200~pasted text^[[201~' "$one/paste.txt" || zk_fail "the paste was not bracketed: $(cat -A "$one/paste.txt")"
run "printf '\\033[?2004l'"
printf 'touch from_clipboard' | xclip -selection clipboard
key ctrl+shift+v
sleep 0.3
key Return
zk_wait_for "[ -f '$one/from_clipboard' ]" 15 || zk_fail "a pasted command did not reach the shell"
zk_pass "chord+V pastes the clipboard into the focused terminal, bracketed where the program asks"

# Copy: select the terminal's text with the mouse, chord+C, and the clipboard holds it.
run "clear; echo COPY_ME_42"
sleep 1
eval "$(xdotool getwindowgeometry --shell "$ZK_WINDOW")"
xdotool mousemove --window "$ZK_WINDOW" 30 130 mousedown 1 mousemove --window "$ZK_WINDOW" $((WIDTH / 2 - 30)) $((HEIGHT - 60)) sleep 0.2 mouseup 1
printf 'before' | xclip -selection clipboard
key ctrl+shift+c
zk_wait_for 'xclip -o -selection clipboard 2>/dev/null | grep -q ME_42' 10 ||
  { shot copy; zk_fail "chord+C did not copy the selection: '$(xclip -o -selection clipboard 2>&1 | head -3)'"; }
zk_pass "chord+C copies the terminal's selection as text"
lands after_copy "$one" || zk_fail "the tile lost the keyboard after copying"

# Every sheet gives the keyboard back to the focused terminal when it closes.
n=0
after_sheet() {
  local what="$1"
  shift
  n=$((n + 1))
  for k in "$@"; do
    if [ "$k" = "click-outside" ]; then
      xdotool mousemove --window "$ZK_WINDOW" 20 $((HEIGHT - 20)) click 1
    else
      key "$k"
    fi
    sleep 0.4
  done
  lands "sheet_$n" "$one" || zk_fail "after $what the typed command was lost"
  zk_pass "after $what typing reaches the terminal"
}
after_sheet "the settings sheet closes by Escape" ctrl+shift+comma Escape
after_sheet "the settings sheet closes by a click outside" ctrl+shift+comma click-outside
after_sheet "the settings sheet closes by chord+W" ctrl+shift+comma ctrl+shift+w
after_sheet "the picker closes by Escape" ctrl+shift+n Escape
after_sheet "the shell picker closes by Escape" ctrl+shift+alt+n Escape
after_sheet "the history closes by Escape" ctrl+shift+y Escape
after_sheet "the guide closes by Escape" F1 Escape
after_sheet "the tab name question is cancelled" ctrl+shift+t Escape
after_sheet "the close question is answered Cancel" ctrl+shift+w shift+Tab space
grep -q "tile close\|tile kill" "$ZK_LOG" && zk_fail "a tile was closed"

# A tab switch: an empty tab takes the keyboard from the hidden terminals; coming back
# gives it to the tile last focused there.
key ctrl+shift+t
sleep 0.5
xdotool type --delay 20 "Other"
key Return
zk_wait_for '[ "$(saved currentWall)" = "Other" ]' 10 || zk_fail "the new tab is not shown"
run "touch lost"
sleep 1.5
[ -z "$(find "$one" "$two" -name lost)" ] || zk_fail "typing on an empty tab ran in a hidden terminal"
zk_pass "on an empty tab no hidden terminal takes the keyboard"
key ctrl+shift+bracketleft
zk_wait_for '[ "$(saved currentWall)" = "" ]' 10 || zk_fail "chord+[ did not go back to Main"
lands back_main "$one" || zk_fail "after the switch back, typing did not reach the tile last focused there"
key ctrl+shift+2
lands on_two "$two" || zk_fail "chord+2 after the switch"
key ctrl+shift+bracketright
zk_wait_for '[ "$(saved currentWall)" = "Other" ]' 10 || zk_fail "chord+] did not go to the next tab"
key ctrl+shift+bracketright
zk_wait_for '[ "$(saved currentWall)" = "" ]' 10 || zk_fail "chord+] did not wrap to Main"
lands back_two "$two" || zk_fail "the keyboard did not come back to the tile last focused on Main"
zk_pass "a tab switch hands the keyboard to the tile last focused on the shown tab"
shot last

zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30 || zk_fail "the program did not end"
ZK_PID=""
