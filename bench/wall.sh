#!/usr/bin/env bash
# Sixteen shell tiles on one tab: memory of the host and its web view process (the real
# program under Xvfb) and the time of one relayout (the built page in Chromium).
#   bash bench/wall.sh            (TILES=N to change the number of tiles)
#   bash bench/wall.sh long       (the web process over a long run of output; see bench/wall_memory.py)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/zelkwall ] || bash scripts/build
if [ "${1:-}" = long ]; then
  exec xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/wall_memory.py long
fi
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/wall_memory.py
node bench/wall_relayout_bench.mjs
