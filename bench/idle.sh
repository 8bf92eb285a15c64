#!/usr/bin/env bash
# An idle wall's wake-ups and CPU from /proc, against a bare WebKitGTK page built here.
#   bash bench/idle.sh          (TILES=N, WINDOW_S=seconds, TOP=N threads, ZELKWALL=another build)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/zelkwall ] || bash scripts/build
tools="$(mktemp -d)"
trap 'rm -rf "$tools"' EXIT
cc -O2 -o "$tools/bare_page" bench/bare_page.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
# The hook ports are shared with the end-to-end tests of any checkout: take turns.
exec 9>"/tmp/zelkwall-e2e-hook-ports.lock"
flock -w 600 9
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/idle_measure.py "$tools" 9>&-
