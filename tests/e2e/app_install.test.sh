#!/usr/bin/env bash
# Installing into a prefix (one whose name needs quoting): the program, a desktop entry that
# names it, the icon at three sizes and AppStream metainfo, each valid; the installed
# program's window carries the class the entry names, and its autostart entry names the
# installed program.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

prefix="$ZK_TMP/opt/it's a \$place"
out="$(cmake --install "$ZK_ROOT/build" --prefix "$prefix" 2>&1)" || zk_fail "the install failed: $out"
entry="$prefix/share/applications/com.zelkwall.app.desktop"
meta="$prefix/share/metainfo/com.zelkwall.app.metainfo.xml"
[ -x "$prefix/bin/zelkwall" ] || zk_fail "no program in $prefix/bin"
for size in 32 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/com.zelkwall.app.png"
  [ "$(identify -format '%m %wx%h' "$icon" 2>/dev/null)" = "PNG ${size}x${size}" ] || zk_fail "no ${size}px icon at $icon"
done
zk_pass "the install puts the program, the desktop entry, the metainfo and three icon sizes under the prefix"

msg="$(desktop-file-validate "$entry" 2>&1)" && [ -z "$msg" ] || zk_fail "desktop-file-validate: $msg"
msg="$(appstreamcli validate --no-net --pedantic "$meta" 2>&1)" || zk_fail "appstreamcli validate: $msg"
# The usual layout, where the metainfo, the entry and the icons are checked together.
cmake --install "$ZK_ROOT/build" --prefix "$ZK_TMP/root/usr" >/dev/null 2>&1 || zk_fail "the install into root/usr failed"
msg="$(appstreamcli validate-tree --no-net --pedantic "$ZK_TMP/root" 2>&1)" || zk_fail "appstreamcli validate-tree: $msg"
zk_pass "desktop-file-validate and appstreamcli validate take the entry and the metainfo"

key() { sed -n "s/^$1=//p" "$2"; }
[ "$(key Name "$entry")" = "Zelkwall" ] && [ "$(key Icon "$entry")" = "com.zelkwall.app" ] &&
  [ -n "$(key Categories "$entry")" ] || zk_fail "the entry lacks Name, Icon or Categories: $(cat "$entry")"
# Exec as the desktop's launcher reads it: one quoted word, its escapes undone.
exec_path="$(key Exec "$entry" | python3 -c "$(cat <<'EOF'
import re, sys
value = re.sub(r"\\(.)", lambda m: "\\" if m.group(1) == "\\" else m.group(0), sys.stdin.read().rstrip("\n"))
word = re.fullmatch(r'"((?:[^"\\]|\\.)*)"', value)
print(re.sub(r"\\(.)", r"\1", word.group(1)).replace("%%", "%") if word else "")
EOF
)")"
[ "$exec_path" = "$prefix/bin/zelkwall" ] || zk_fail "Exec names '$exec_path', not the installed program"
zk_pass "the entry names the installed program, its icon and its category"

ZK_BIN="$prefix/bin/zelkwall"
zk_start
zk_wait_window
class="$(xprop -id "$ZK_WINDOW" WM_CLASS 2>/dev/null)"
[ "$class" = "WM_CLASS(STRING) = \"com.zelkwall.app\", \"$(key StartupWMClass "$entry")\"" ] ||
  zk_fail "the window's class is '$class', the entry's StartupWMClass '$(key StartupWMClass "$entry")'"
zk_pass "the installed program's window has the class the entry names ($class)"

autostart="$XDG_CONFIG_HOME/autostart/com.zelkwall.app.desktop"
zk_wait_for '[ -f "$autostart" ]' 30 || zk_fail "no autostart entry was written"
[ "$(key Exec "$autostart")" = "$(key Exec "$entry")" ] || zk_fail "the autostart entry runs $(key Exec "$autostart")"
msg="$(desktop-file-validate "$autostart" 2>&1)" && [ -z "$msg" ] || zk_fail "desktop-file-validate (autostart): $msg"
! grep -q "launch location: .* (warn)" "$ZK_LOG" || zk_fail "the installed program counts as in a temporary place"
zk_pass "the autostart entry names the installed program"
