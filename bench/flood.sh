#!/usr/bin/env bash
# Floods of a shell tile in the real program under Xvfb, judged by the screen (see
# bench/flood_screen.py). BASE=<other zelkwall binary> adds a baseline build to the rounds.
#   bash bench/flood.sh           (SIZES=64,512 ROUNDS=2 TILES30=1 AFTER_S=15)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/zelkwall ] || bash scripts/build
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/flood_screen.py
