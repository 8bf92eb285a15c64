#!/usr/bin/env bash
# Keys, output and sheets of build/zelkwall read off the screen under Xvfb, against a bare
# WebKitGTK page and a minimal VTE terminal built here (libvte-2.91-dev is installed on demand).
#   bash bench/feel.sh keys | flood | sheets | all
#   ROUNDS=N KEYS=N MIB=N (flood size), FLOOD_MIB=512 (keys while another tile floods),
#   ZELKWALL=path (another build), ALSO=path (a second build in the same rounds),
#   CHORD=ctrl (the wall chord of builds from before Ctrl+Shift; default ctrl+shift)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/zelkwall ] || bash scripts/build
if ! pkg-config --exists vte-2.91; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get install -y -q libvte-2.91-dev >/dev/null
fi
tools="$(mktemp -d)"
trap 'rm -rf "$tools"' EXIT
cc -O2 -o "$tools/xprobe" bench/xprobe.c -lX11 -lXext -lXtst
cc -O2 -o "$tools/bare_page" bench/bare_page.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
cc -O2 -o "$tools/vte_terminal" bench/vte_terminal.c $(pkg-config --cflags --libs vte-2.91) -lm
# The hook ports are shared with the end-to-end tests of any checkout: take turns.
exec 9>"/tmp/zelkwall-e2e-hook-ports.lock"
flock -w 600 9
modes=("$@")
[ "${#modes[@]}" -eq 0 ] || [ "${modes[0]}" = all ] && modes=(keys flood sheets)
for mode in "${modes[@]}"; do
  # The X server must not hold the lock past this script.
  xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/feel_measure.py "$mode" "$tools" 9>&-
done
