#!/usr/bin/env bash
# Hostile clients against the hook endpoint of the real program under Xvfb: /ping times,
# valid posts answered and applied by the page, the host's memory growth, survival.
#   bash bench/hook_hostile.sh               build/zelkwall alone
#   BASELINE=main bash bench/hook_hostile.sh   also a build of that revision, rounds alternating
#   (ROUNDS=N for more rounds; SHOTS=DIR keeps the screenshots taken after each round there)
set -euo pipefail
cd "$(dirname "$0")/.."
[ -x build/zelkwall ] || bash scripts/build
programs=("branch=$PWD/build/zelkwall")
if [ -n "${BASELINE:-}" ]; then
  rev="$(git rev-parse --short "$BASELINE")"
  base="build/bench-baseline-$rev"
  if [ ! -x "$base/build/zelkwall" ]; then
    rm -rf "$base" && mkdir -p "$base/src"
    git archive "$rev" | tar -x -C "$base/src"
    ln -s "$PWD/node_modules" "$base/src/node_modules"
    cmake -S "$base/src" -B "$base/build" -G Ninja >/dev/null
    cmake --build "$base/build" --target zelkwall --parallel "$(nproc)"
  fi
  programs=("$BASELINE=$PWD/$base/build/zelkwall" "${programs[@]}")
fi
# The hook ports are shared with the end-to-end tests of any checkout: take turns.
exec 9>"/tmp/zelkwall-e2e-hook-ports.lock"
flock -w 600 9
xvfb-run -a -s "-screen 0 1600x1000x24" python3 bench/hook_hostile.py "${programs[@]}"
