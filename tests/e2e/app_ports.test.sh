#!/usr/bin/env bash
# With every hook port taken the program stops before its window, with "hook server: ".
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

# Hold every port of the range. Ports others hold are taken anyway, but others may let
# theirs go at any moment: keep trying to take those too, all the while.
python3 - "$ZK_TMP/held" <<'PY' &
import socket, sys, time
held = {}
def grab():
    for port in range(7790, 7800):
        if port in held:
            continue
        s = socket.socket()
        # As the program does: a port that an earlier test's connection left in TIME_WAIT
        # would otherwise stay free for the program to take.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            s.listen(1)
            held[port] = s
        except OSError:
            s.close()
deadline = time.monotonic() + 10
while len(held) < 10 and time.monotonic() < deadline:
    grab()
    time.sleep(0.05)
open(sys.argv[1], "w").write("ready")
end = time.monotonic() + 120
while time.monotonic() < end:
    grab()
    time.sleep(0.005)
PY
ZK_EXTRA_PIDS=$!
zk_wait_for '[ -f "$ZK_TMP/held" ]' 20 || zk_fail "could not hold the ports"

# Another program on this machine may let one of its ports go just as ours starts: then this
# start proves nothing (it logs a start line) and is tried again.
for attempt in 1 2 3; do
  zk_start
  zk_wait_for '! kill -0 "$ZK_PID" || [ "$(ps -o stat= -p "$ZK_PID" | cut -c1)" = Z ] || [ -n "$(zk_start_ports)" ]' 60
  [ -n "$(zk_start_ports)" ] && kill -9 "$ZK_PID" 2>/dev/null
  zk_wait_exit "$ZK_PID" 10
  status="$ZK_STATUS"
  ZK_PID=""
  [ -z "$(zk_start_ports)" ] && break
  echo "attempt $attempt: a port came free under the test; trying again"
  rm -f "$ZK_LOG"
done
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
