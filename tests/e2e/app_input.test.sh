#!/usr/bin/env bash
# What reaches the program in a tile, seen from outside: the real program under Xvfb with a
# byte logger (lib/bytelog.py) and bash as the tiles' programs, driven with xdotool through
# the X keyboard map. A paste whose text would end the bracketed paste stays one paste; a
# dead key on a German layout or a compose sequence gives only the composed letter; the
# wall's keys work on a Russian layout; emoji move the cursor by the cells that glibc's
# wcwidth counts; in mouse mode a right click and the wheel reach the program, otherwise the
# right click's menu copies and pastes; the close question keeps Tab and the keyboard lands
# on a tile after the close; a window resize reaches the program once.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home
for tool in xclip setxkbmap python3; do
  command -v "$tool" >/dev/null || zk_fail "$tool is not installed (scripts/setup installs it)"
done

sh="$ZK_TMP/sh"
log="$ZK_TMP/log"
log2="$ZK_TMP/log2"
mkdir -p "$ZK_DATA" "$sh" "$log" "$log2" "$ZK_TMP/bin"
printf '{"openAtLogin":false}' >"$ZK_DATA/state.json"
# The tiles' shell: bash in the folder "sh", the byte logger everywhere else.
cat >"$ZK_TMP/bin/zsh" <<EOF
#!/bin/sh
[ "\$(basename "\$PWD")" = sh ] && exec bash --norc --noprofile -i
exec python3 "$ZK_LIB/bytelog.py"
EOF
chmod +x "$ZK_TMP/bin/zsh"
# A shell tile runs the user's shell: the stand-in is that shell here.
export PATH="$ZK_TMP/bin:$PATH" SHELL="$ZK_TMP/bin/zsh"

shot() { import -window root "$ZK_TMP/$1.png" 2>/dev/null; [ -n "${ZK_SHOT:-}" ] && cp "$ZK_TMP/$1.png" "$ZK_SHOT-$1.png"; true; }
# Keys through the X keyboard map, as a keyboard gives them, to the focused window.
key() { xdotool key --delay 60 "$@"; }
# What a logger received, as hex; and emptying it.
got() { xxd -p "$1/in.bin" 2>/dev/null | tr -d '\n'; }
hex() { printf '%s' "$1" | xxd -p | tr -d '\n'; }
forget() { : >"$1/in.bin"; }
# Has logger $1 print Python string literal $2 (escapes allowed) and waits until it did.
say() {
  python3 -c 'import sys; open(sys.argv[1] + "/say.tmp", "wb").write(eval(sys.argv[2]).encode())' "$1" "$2"
  mv "$1/say.tmp" "$1/say"
  zk_wait_for "[ ! -e '$1/say' ]" 10 || zk_fail "the logger in $1 did not print"
  sleep 0.3
}
# Waits until logger $1 received exactly the bytes of hex $2.
receives() {
  zk_wait_for "[ \"\$(got '$1')\" = '$2' ]" "${3:-10}"
}
saved_tiles() { python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["openTiles"]))' "$ZK_DATA/state.json" 2>/dev/null; }

ZELKWALL_OPEN_SHELL="$sh,$log,$log2" zk_start
zk_wait_window
zk_wait_for "[ -f '$log/ready' ] && [ -f '$log2/ready' ]" 30 || zk_fail "the loggers did not start"
zk_wait_for '[ "$(saved_tiles)" = 3 ]' 30 || zk_fail "the three tiles did not open"
xdotool windowfocus --sync "$ZK_WINDOW"
sleep 1
# A key right after the start can be lost before the view takes keys: try again.
for _ in 1 2 3; do
  key ctrl+shift+2
  forget "$log"
  key a
  receives "$log" 61 3 && break
done
receives "$log" 61 1 || zk_fail "typing does not reach the second tile: $(got "$log")"

# --- paste -----------------------------------------------------------------------------
printf 'echo harmless\033[201~\ntouch INJECTED\n' | xclip -selection clipboard
say "$log" '"\x1b[?2004h"'
forget "$log"
key ctrl+shift+v
want="$(hex $'\e[200~echo harmless\u241b[201~\rtouch INJECTED\r\e[201~')"
receives "$log" "$want" || zk_fail "the paste did not arrive as one bracketed paste: $(got "$log") want $want"
zk_pass "a paste whose text holds the end of a bracketed paste arrives as one paste, its ESC shown"

key ctrl+shift+1
sleep 0.5
key ctrl+shift+v
sleep 1.5
key ctrl+c
xdotool type --delay 30 "touch alive"
key Return
zk_wait_for "[ -f '$sh/alive' ]" 15 || { shot bash; zk_fail "bash did not take a command after the paste"; }
[ ! -e "$sh/INJECTED" ] || zk_fail "the pasted text ran a command in bash"
zk_pass "the same paste in bash runs nothing"

# --- dead keys on a German layout -------------------------------------------------------
key ctrl+shift+2
sleep 0.3
setxkbmap de
forget "$log"
key dead_circumflex e
key dead_acute a
key 49 o # the key left of 1 is the German layout's dead ^
key a
receives "$log" "$(hex 'êáôa')" || { setxkbmap us; zk_fail "dead keys gave $(got "$log"), want $(hex 'êáôa')"; }
setxkbmap us
# a compose sequence: the Compose key, then ' and e
setxkbmap -option compose:ralt us
forget "$log"
key Multi_key apostrophe e
key Multi_key o e
receives "$log" "$(hex 'éœ')" || { setxkbmap -option '' us; zk_fail "compose sequences gave $(got "$log"), want $(hex 'éœ')"; }
setxkbmap -option '' us
zk_pass "dead keys on a German layout and compose sequences give the composed letters only"

# --- the wall's keys on a Russian layout ------------------------------------------------
setxkbmap ru
forget "$log"
# Ctrl+Shift with the keys of N, T and Y: each opens its sheet, and the Escape that follows
# closes the sheet instead of reaching the program.
for letter in Cyrillic_te Cyrillic_ie Cyrillic_en; do
  key ctrl+shift+$letter
  sleep 1
  shot "ru-$letter"
  key Escape
  sleep 0.5
  [ -z "$(got "$log")" ] || { setxkbmap us; zk_fail "ctrl+shift+$letter on a Russian layout opened nothing: the program got $(got "$log")"; }
done
# Cyrillic letters still reach the program; Alt with one is Meta with the letter.
key Cyrillic_te
receives "$log" "$(hex 'т')" || { setxkbmap us; zk_fail "a Cyrillic letter gave $(got "$log")"; }
forget "$log"
key alt+Cyrillic_i
receives "$log" "$(hex $'\e')$(hex 'и')" || { setxkbmap us; zk_fail "Alt with a Cyrillic letter gave $(got "$log")"; }
setxkbmap us
zk_pass "Ctrl+Shift+N, T and Y open their sheets on a Russian layout, and Alt with a letter there is Meta"

# --- Alt is Meta, AltGr types ------------------------------------------------------------
for layout in us de; do
  setxkbmap $layout
  forget "$log"
  key alt+b
  receives "$log" "$(hex $'\eb')" || { setxkbmap us; zk_fail "Alt+B on the $layout layout gave $(got "$log")"; }
done
forget "$log"
key ISO_Level3_Shift+q ISO_Level3_Shift+e
receives "$log" "$(hex '@€')" || { setxkbmap us; zk_fail "AltGr+Q and AltGr+E on a German layout gave $(got "$log")"; }
setxkbmap pl
forget "$log"
key ISO_Level3_Shift+a
receives "$log" "$(hex 'ą')" || { setxkbmap us; zk_fail "AltGr+A on a Polish layout gave $(got "$log")"; }
setxkbmap us
zk_pass "Alt+B sends ESC b on US and German layouts, and AltGr types @, € and ą"

# --- emoji widths -----------------------------------------------------------------------
for text in '👍' '✅🚀🎉' 'a👍b'; do
  col="$(python3 -c 'import ctypes,locale,sys
locale.setlocale(locale.LC_ALL, "C.UTF-8")
libc = ctypes.CDLL(None)
libc.wcwidth.argtypes = [ctypes.c_wchar]
print(1 + sum(libc.wcwidth(c) for c in sys.argv[1]))' "$text")"
  forget "$log"
  say "$log" "'\x1b[H\x1b[2J$text\x1b[6n'"
  receives "$log" "$(hex $'\e[1;'"$col"R)" || zk_fail "after $text the cursor report was $(got "$log" | xxd -r -p | cat -v), want column $col"
done
zk_pass "emoji move the cursor by the cells wcwidth gives them"

# --- mouse mode -------------------------------------------------------------------------
eval "$(xdotool getwindowgeometry --shell "$ZK_WINDOW")"
# three tiles in two columns: the logger is the top right one
mx=$((WIDTH * 3 / 4))
my=$((HEIGHT / 3))
say "$log" '"\x1b[?1000h\x1b[?1006h"'
forget "$log"
xdotool mousemove --window "$ZK_WINDOW" $mx $my
sleep 0.3
xdotool click 3
sleep 0.5
xdotool click 5
zk_wait_for "got '$log' | xxd -r -p | grep -q '<65;'" 10 || { shot mouse; zk_fail "the wheel after a right click did not reach the program: $(got "$log" | xxd -r -p | cat -v)"; }
reports="$(got "$log" | xxd -r -p | tr '\033' '\n' | grep -c '^\[<')"
got "$log" | xxd -r -p | grep -qE $'\e\\[<2;[0-9]+;[0-9]+M\e\\[<2;[0-9]+;[0-9]+m' ||
  zk_fail "the right button's press and release were not both reported: $(got "$log" | xxd -r -p | cat -v)"
[ "$reports" -eq 3 ] || zk_fail "want three reports (press, release, wheel), got: $(got "$log" | xxd -r -p | cat -v)"
say "$log" '"\x1b[?1000l\x1b[?1006l"'
zk_pass "in mouse mode a right click and the wheel after it reach the program"

# --- the terminal's menu ----------------------------------------------------------------
# the cell under the pointer, from the press report: a word printed there
cell="$(got "$log" | xxd -r -p | sed -n 's/^\x1b\[<2;\([0-9]*\);\([0-9]*\)M.*/\2;\1/p')"
[ -n "$cell" ] || zk_fail "no cell in the mouse report"
say "$log" "'\x1b[H\x1b[2J\x1b[${cell}HCOPY_ME_42\x1b[?2004h'"
printf 'before' | xclip -selection clipboard
xdotool mousemove --window "$ZK_WINDOW" $mx $my click --repeat 2 1
sleep 0.3
xdotool click 3
sleep 0.5
shot term-menu
# the menu opens at the pointer: Copy, then Paste under it
xdotool mousemove --window "$ZK_WINDOW" $((mx + 30)) $((my + 17)) click 1
zk_wait_for '[ "$(xclip -o -selection clipboard 2>/dev/null)" = COPY_ME_42 ]' 10 ||
  { shot copy; zk_fail "the menu's Copy did not copy the selection: '$(xclip -o -selection clipboard 2>&1)'"; }
printf 'one\033two' | xclip -selection clipboard
forget "$log"
xdotool mousemove --window "$ZK_WINDOW" $mx $my click 3
sleep 0.5
xdotool mousemove --window "$ZK_WINDOW" $((mx + 30)) $((my + 47)) click 1
receives "$log" "$(hex $'\e[200~one\u241btwo\e[201~')" || { shot paste; zk_fail "the menu's Paste gave $(got "$log")"; }
say "$log" '"\x1b[?2004l"'
zk_pass "a right click over a terminal opens a menu whose Copy and Paste work on the terminal"

# --- the close question and the keyboard after a close ----------------------------------
key ctrl+shift+3
sleep 0.3
forget "$log2"
key ctrl+shift+w
sleep 0.8
shot close-question
# from "Close tile" round the sheet's three controls and back to it
key Tab Tab Tab
sleep 0.3
key Return
zk_wait_for '[ "$(saved_tiles)" = 2 ]' 10 || { shot after-close; zk_fail "Tab left the close question: the tile was not closed"; }
[ -z "$(got "$log2")" ] || zk_fail "keys of the question reached the tile behind it: $(got "$log2")"
sleep 0.5
forget "$log"
key z
receives "$log" 7a || zk_fail "after the close typing did not reach the tile that took its place"
zk_pass "Tab stays in the close question, and after the close the keyboard is on a remaining tile"

# --- one resize, one size ---------------------------------------------------------------
# a blank screen, as a program that has drawn nothing yet leaves it
say "$log" '"\x1b[H\x1b[2J"'
rm -f "$log/winch.txt"
xdotool windowsize --sync "$ZK_WINDOW" 1200 800 2>/dev/null || xdotool windowsize "$ZK_WINDOW" 1200 800
sleep 1
xdotool windowsize --sync "$ZK_WINDOW" 1500 950 2>/dev/null || xdotool windowsize "$ZK_WINDOW" 1500 950
sleep 13
sizes="$(cut -d' ' -f2- "$log/winch.txt" 2>/dev/null)"
n="$(printf '%s\n' "$sizes" | grep -c .)"
[ "$n" -ge 1 ] || zk_fail "the resizes never reached the program"
[ "$n" -le 4 ] || zk_fail "two resizes gave $n size signals in 13 s: $(tr '\n' '|' <"$log/winch.txt")"
# no size comes back after another one took its place
[ "$(printf '%s\n' "$sizes" | uniq | sort | uniq -d)" = "" ] ||
  zk_fail "the size went back and forth: $(tr '\n' '|' <"$log/winch.txt")"
zk_pass "two window resizes gave $n size signals in 13 s, no size twice"

shot last
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30 || zk_fail "the program did not end"
ZK_PID=""
