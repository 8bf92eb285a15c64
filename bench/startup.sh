#!/usr/bin/env bash
# Start-up benchmark: build/zelkwall against a bare GTK + WebKitGTK window, under Xvfb.
#   bash bench/startup.sh   (ROUNDS=N rounds; ZELKWALL=path another build, ALSO=path a second one beside it)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/zelkwall ] || bash scripts/build
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
cc -O2 -o "$out/startup_baseline" bench/startup_baseline.c $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
cc -O2 -o "$out/xprobe" bench/xprobe.c -lX11 -lXext -lXtst
# The hook ports are shared with the end-to-end tests of any checkout: take turns.
exec 9>"/tmp/zelkwall-e2e-hook-ports.lock"
flock -w 600 9
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/startup_measure.py "$out/startup_baseline" "$out/xprobe" 9>&-
