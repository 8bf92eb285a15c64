#!/usr/bin/env bash
# The real program on the desktop's accessibility bus (AT-SPI), as a screen reader reads it:
# under a private session bus with the accessibility bus started and its status saying a
# screen reader runs, a marker printed in a tile is found in the window's accessible tree;
# the tiles are regions named after them, their buttons named in words that name the tile,
# the tabs a tab list with the current tab selected; the settings sheet is a dialog named
# by its title, the appearance's toggles pressed or not, and the wall behind it out of the
# tree (the page marks the dialog modal; the web view does not pass that state on). Once
# the status says the screen reader is gone, the terminals' text leaves the tree. And with
# the desktop's text at 2× in the smallest window (900 wide), "+ New tile" and "Settings"
# lie whole inside the window.
set -uo pipefail
if [ -z "${ZK_IN_DBUS:-}" ]; then
  command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session is not installed (scripts/setup installs it)" >&2; exit 1; }
  ZK_IN_DBUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home
launcher=/usr/libexec/at-spi-bus-launcher
[ -x "$launcher" ] || zk_fail "the accessibility bus is not installed (scripts/setup installs at-spi2-core)"
/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null || zk_fail "the AT-SPI client for Python is not installed (scripts/setup installs it)"

"$launcher" --launch-immediately >/dev/null 2>&1 &
ZK_EXTRA_PIDS=$!
status() {
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled "<$1>" >/dev/null
}
zk_wait_for 'status true' 15 || zk_fail "the accessibility bus did not start"

one="$ZK_TMP/one"
two="$ZK_TMP/two"
mkdir -p "$ZK_DATA" "$one" "$two"
printf '{"openAtLogin":false,"walls":["Review"]}' >"$ZK_DATA/state.json"
tree() { /usr/bin/python3 "$ZK_LIB/a11y_tree.py" com.zelkwall.app >"$ZK_TMP/tree.txt" 2>"$ZK_TMP/tree_err.txt"; }
# Lines of the tree whose role and name are as given (tab separated).
has() { tree && awk -F'\t' -v r="$1" -v n="$2" '$2 == r && $3 == n' "$ZK_TMP/tree.txt" | grep -q .; }
row() { awk -F'\t' -v r="$1" -v n="$2" '$2 == r && $3 == n' "$ZK_TMP/tree.txt" | head -1; }
failtree() {
  cp "$ZK_TMP/tree.txt" "${ZK_SHOT:-/dev/null}-tree.txt" 2>/dev/null
  zk_fail "$1; the tree: $(cut -f2,3,4 "$ZK_TMP/tree.txt" | grep -v '^list item	 ' | head -60 | tr '\t' ' ')"
}

ZELKWALL_OPEN_SHELL="$one,$two" zk_start
zk_wait_window
zk_wait_for '[ "$(grep -c " tile open [0-9a-f]\{8\} shell in " "$ZK_LOG")" -eq 2 ]' 30 || zk_fail "the two shell tiles did not open"
xdotool windowfocus --sync "$ZK_WINDOW"
sleep 1
xdotool type --delay 20 "echo MARK_\$((6 * 7))_ER"
xdotool key Return
zk_wait_for 'tree && grep -q "MARK_42_ER" "$ZK_TMP/tree.txt"' 30 || failtree "the marker is not in the accessible tree"
zk_pass "with a screen reader on, a terminal's text is in the accessible tree"

tree
for t in one two; do
  [ -n "$(row landmark "$t (shell)")$(row section "$t (shell)")$(row panel "$t (shell)")" ] || failtree "no region named '$t (shell)'"
  [ -n "$(row 'push button' "Zoom $t (shell)")" ] || failtree "no button 'Zoom $t (shell)'"
  [ -n "$(row 'push button' "Close tile $t (shell)")" ] || failtree "no button 'Close tile $t (shell)'"
  [ -n "$(row entry "Terminal input, $t (shell)")" ] || failtree "no input 'Terminal input, $t (shell)'"
done
grep -qP '\tpush button\t[⤢✕]\t' "$ZK_TMP/tree.txt" && failtree "a button is named by its symbol"
[ -n "$(row 'page tab list' Tabs)" ] || failtree "no tab list 'Tabs'"
row 'page tab' Main | cut -f4 | grep -q selected || failtree "the tab Main is not selected"
row 'page tab' Review | cut -f4 | grep -q selected && failtree "the tab Review is selected"
zk_pass "tiles are regions named after them, their buttons and inputs name them, the tabs are a tab list with Main selected"

xdotool key ctrl+shift+comma
zk_wait_for 'has dialog Settings' 15 || failtree "the settings sheet is no dialog named Settings"
row 'toggle button' System | cut -f4 | grep -q pressed || failtree "the current appearance is not pressed"
row 'toggle button' Paper | cut -f4 | grep -q pressed && failtree "another appearance is pressed"
# The keyboard stays in the focused terminal under the settings sheet, so its input may stay.
grep -qP '\tpush button\tClose tile' "$ZK_TMP/tree.txt" && failtree "the wall behind the sheet is still in the tree"
zk_pass "the settings sheet is a dialog named Settings, its appearance toggles pressed or not, the wall behind it out of the tree"
xdotool key Escape
zk_wait_for 'has "push button" "Close tile one (shell)"' 10 || failtree "the wall did not come back into the tree"

status false
zk_wait_for 'tree && ! grep -q "MARK_42_ER" "$ZK_TMP/tree.txt"' 20 || failtree "the terminal's text stayed in the tree without a screen reader"
zk_pass "once the screen reader is gone the terminals leave their text out"

zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30 || zk_fail "the program did not end"
ZK_PID=""

# The desktop's text at 2× in the smallest window.
rm -f "$ZK_LOG"
GDK_DPI_SCALE=2 ZELKWALL_OPEN_SHELL="$one" zk_start
zk_wait_window
zk_wait_for '[ "$(grep -c " tile open [0-9a-f]\{8\} shell in " "$ZK_LOG")" -eq 1 ]' 30 || zk_fail "the shell tile did not open"
xdotool windowsize --sync "$ZK_WINDOW" 900 700
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$ZK_WINDOW")"
inside() {
  local box
  box=$(row 'push button' "$1" | cut -f5)
  [ -n "$box" ] || return 1
  IFS=, read -r bx by bw bh <<<"$box"
  [ "$bw" -gt 0 ] && [ "$bx" -ge "$X" ] && [ $((bx + bw)) -le $((X + WIDTH)) ] && [ "$by" -ge "$Y" ] && [ $((by + bh)) -le $((Y + HEIGHT)) ]
}
zk_wait_for 'tree && inside "+ New tile" && inside Settings' 15 ||
  failtree "at 2× in a 900 px window a header button lies outside (window $X,$Y ${WIDTH}x$HEIGHT: $(row 'push button' '+ New tile' | cut -f5) $(row 'push button' Settings | cut -f5))"
zk_pass "with the text at 2× in a 900 px window, + New tile and Settings lie whole inside it"
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30 || zk_fail "the program did not end"
ZK_PID=""
