#!/usr/bin/env bash
# The real program with a launch list holding one folder name that is not UTF-8 (and one
# that is no folder): both are skipped with a log line each, and the other folders open.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

one="$ZK_TMP/one"
two="$ZK_TMP/two"
latin1="$ZK_TMP/caf"$'\xe9'
mkdir -p "$ZK_DATA" "$one" "$two" "$latin1"
printf '{"openAtLogin":false}' >"$ZK_DATA/state.json"
ZELKWALL_OPEN_SHELL="$one,$latin1,$ZK_TMP/missing,$two" zk_start
zk_wait_window
zk_wait_for '[ "$(grep -c " tile open [0-9a-f]\{8\} shell in " "$ZK_LOG")" -eq 2 ]' 30 || zk_fail "the two good folders did not open"
grep -q " tile open [0-9a-f]\{8\} shell in $one$" "$ZK_LOG" || zk_fail "$one did not open"
grep -q " tile open [0-9a-f]\{8\} shell in $two$" "$ZK_LOG" || zk_fail "$two did not open"
grep -q " launch list ZELKWALL_OPEN_SHELL: skipped $ZK_TMP/caf"$'\xef\xbf\xbd'": not valid UTF-8$" "$ZK_LOG" ||
  zk_fail "no log line names the name that is not UTF-8"
grep -q " launch list ZELKWALL_OPEN_SHELL: skipped $ZK_TMP/missing: not a folder$" "$ZK_LOG" || zk_fail "no log line names the missing folder"
zk_pass "a name that is not UTF-8 and one that is no folder are skipped with a log line each; the two folders open"
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
ZK_PID=""
