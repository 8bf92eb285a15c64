#!/usr/bin/env bash
# With every hook port taken the program stops before its window, with "hook server: ".
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

# Hold every free port of the range; ports others hold are taken anyway.
python3 - "$ZK_TMP/held" <<'PY' &
import socket, sys, time
held = []
for port in range(7790, 7800):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        s.listen(1)
        held.append(s)
    except OSError:
        s.close()
open(sys.argv[1], "w").write("ready")
time.sleep(120)
PY
ZK_EXTRA_PIDS=$!
zk_wait_for '[ -f "$ZK_TMP/held" ]' 10 || zk_fail "could not hold the ports"

zk_start
zk_wait_exit "$ZK_PID" 60
status="$ZK_STATUS"
ZK_PID=""
[ "$status" != "0" ] && [ "$status" != "timeout" ] || zk_fail "the program did not stop (status $status)"
grep -q "^hook server: " "$ZK_TMP/stderr.txt" || zk_fail "no 'hook server: ' on the error stream"
[ -z "$(zk_start_ports)" ] || zk_fail "a start line was logged"
[ "$(zk_visible_windows)" -eq 0 ] || zk_fail "a window was shown"
zk_pass "all ten ports taken: stops with status $status and \"$(head -1 "$ZK_TMP/stderr.txt")\""

# Without a display the program stops with "Zelkwall failed to start".
kill "$ZK_EXTRA_PIDS" 2>/dev/null
ZK_EXTRA_PIDS=""
env -u DISPLAY -u WAYLAND_DISPLAY "$ZK_BIN" >/dev/null 2>"$ZK_TMP/nodisplay.txt"
status=$?
[ "$status" -ne 0 ] || zk_fail "started without a display"
grep -q "^Zelkwall failed to start: " "$ZK_TMP/nodisplay.txt" || zk_fail "no start failure text: $(cat "$ZK_TMP/nodisplay.txt")"
zk_pass "without a display: stops with status $status and \"$(head -1 "$ZK_TMP/nodisplay.txt")\""
