#!/usr/bin/env bash
# The real program's keyboard map and settings sheet, driven with xdotool under Xvfb and
# watched through screenshots and the saved record: F1 opens the guide, Escape closes it,
# chord+, opens the settings sheet whose appearance buttons switch the page's theme, and
# chord+T asks for a tab name.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

mkdir -p "$ZK_DATA"
printf '{"themeMode":"light","openAtLogin":false}' >"$ZK_DATA/state.json"
zk_start
zk_wait_window
zk_wait_for 'grep -q " launch Zelkwall " "$ZK_LOG"' 30 || zk_fail "the page never logged its launch line"

shot() { import -window "$ZK_WINDOW" "$ZK_TMP/shot.png" 2>/dev/null; }
# The colour of one window pixel as "r,g,b".
pixel() { convert "$ZK_TMP/shot.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info: 2>/dev/null; }
key() { xdotool key --window "$ZK_WINDOW" "$@"; }
click() { xdotool mousemove --window "$ZK_WINDOW" "$1" "$2" click 1; }

# What the window shows: the page's look outside any sheet (through the veil when one is
# open) and whether a sheet box covers the middle and the lower middle of the window.
LIGHT_PAGE="244,244,245"
DARK_PAGE="11,12,13"
LIGHT_VEILED="134,134,135"
DARK_VEILED="6,7,7"
state() {
  shot
  local page box low
  page="$(pixel 100 860)"
  box="$(pixel 720 300)"
  low="$(pixel 720 760)"
  if near "$page" "$LIGHT_PAGE"; then echo "light"
  elif near "$page" "$DARK_PAGE"; then echo "dark"
  elif near "$page" "$LIGHT_VEILED"; then near "$low" "255,255,255" && echo "light tall-sheet" || echo "light sheet"
  elif near "$page" "$DARK_VEILED"; then near "$low" "16,17,18" && echo "dark tall-sheet" || echo "dark sheet"
  else echo "other page=$page box=$box low=$low"
  fi
}
# Two colours "r,g,b" within one step in each channel: blending through the veil rounds
# either way.
near() {
  local IFS=,
  local a=($1) b=($2) i d
  for i in 0 1 2; do
    d=$((${a[i]:-999} - ${b[i]:-0}))
    [ "${d#-}" -le 1 ] || return 1
  done
}

# Repeats an action until the window shows what is expected: a key right after the start
# can be lost before the view takes keys, and a loaded machine draws late. At most four tries.
act_until() {
  local want="$1"
  shift
  for _ in 1 2 3 4; do
    "$@"
    zk_wait_for '[ "$(state)" = "$want" ]' 5 && return 0
  done
  zk_fail "after $*: the window shows '$(state)', not '$want'"
}
press_until() {
  local want="$1"
  shift
  act_until "$want" key "$@"
}

xdotool windowfocus --sync "$ZK_WINDOW"
zk_wait_for '[ "$(state)" = "light" ]' 60 || zk_fail "the saved light theme is not drawn: $(state)"

press_until "light sheet" F1
zk_pass "F1 opens the guide"
press_until "light" Escape
zk_pass "Escape closes it"

press_until "light tall-sheet" ctrl+shift+comma
zk_pass "chord+, opens the settings sheet"

# The appearance buttons: the marked one ("Light") carries the light key-cap colour; its
# neighbours are "Dark" to the left and "Paper" to the right.
shot
read -r left right top bottom < <(convert "$ZK_TMP/shot.png" -crop 300x100+470+185 +repage txt:- 2>/dev/null |
  awk -F'[,: ]+' '/#ECECEE/ { x = $1 + 470; y = $2 + 185; if (!n++ || x < l) l = x; if (x > r) r = x; if (!t || y < t) t = y; if (y > b) b = y }
    END { if (n) print l, r, t, b }')
[ -n "${left:-}" ] || zk_fail "no marked appearance button found"
row=$(((top + bottom) / 2))
act_until "dark tall-sheet" click $((left - 25)) "$row"
zk_pass "the Dark button turns the page dark at once (marked Light at x $left..$right, y $row)"
act_until "light tall-sheet" click $((right + 30)) "$row"
zk_pass "the Paper button turns it light again"
press_until "light" Escape

press_until "light sheet" ctrl+shift+t
xdotool type --window "$ZK_WINDOW" "Ops"
key Return
zk_wait_for '[ "$(state)" = "light" ]' 20 || zk_fail "the tab name sheet did not close: $(state)"
zk_pass "chord+T asks for a tab name"

zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30 || zk_fail "the program did not end"
ZK_PID=""
python3 - "$ZK_DATA/state.json" <<'EOF' || zk_fail "the saved record: $(cat "$ZK_DATA/state.json")"
import json, sys
d = json.load(open(sys.argv[1]))
assert d.get("themeMode") == "paper", d.get("themeMode")
assert d.get("walls") == ["Ops"] and d.get("currentWall") == "Ops", (d.get("walls"), d.get("currentWall"))
EOF
zk_pass "the record keeps the theme and the new tab"
