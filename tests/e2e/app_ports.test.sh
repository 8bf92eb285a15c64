#!/usr/bin/env bash
# With every hook port taken the program stops before its window, with "hook server: " on
# standard error and a message window naming the ports, which the user dismisses.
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

dialog() { xdotool search --onlyvisible --name '^Zelkwall cannot start$' 2>/dev/null | head -1; }
# Another program on this machine may let one of its ports go just as ours starts: then this
# start proves nothing (it logs a start line) and is tried again.
for attempt in 1 2 3; do
  zk_start
  zk_wait_for '[ -n "$(dialog)" ] || ! kill -0 "$ZK_PID" || [ "$(ps -o stat= -p "$ZK_PID" | cut -c1)" = Z ] || [ -n "$(zk_start_ports)" ]' 60
  [ -z "$(zk_start_ports)" ] && break
  kill -9 "$ZK_PID" 2>/dev/null
  zk_wait_exit "$ZK_PID" 10
  ZK_PID=""
  echo "attempt $attempt: a port came free under the test; trying again"
  rm -f "$ZK_LOG"
done
[ -z "$(zk_start_ports)" ] || zk_fail "a start line was logged"
grep -q "^hook server: " "$ZK_TMP/stderr.txt" || zk_fail "no 'hook server: ' on the error stream"
box="$(dialog)"
[ -n "$box" ] || zk_fail "no message window was shown"
import -window "$box" "$ZK_TMP/dialog.png" 2>/dev/null
if [ -n "${ZK_SHOT:-}" ]; then cp "$ZK_TMP/dialog.png" "$ZK_SHOT"; fi
[ "$(xdotool search --onlyvisible --name '^Zelkwall$' 2>/dev/null | wc -l)" -eq 0 ] || zk_fail "the wall's window was shown"
kill -0 "$ZK_PID" || zk_fail "the program ended with its message still up"
zk_pass "all ten ports taken: a message window says so and stays until dismissed"

# Its Close button runs along the window's foot.
eval "$(xdotool getwindowgeometry --shell "$box")"
xdotool mousemove --window "$box" $((WIDTH / 2)) $((HEIGHT - 16)) click 1
zk_wait_exit "$ZK_PID" 20
status="$ZK_STATUS"
ZK_PID=""
[ "$status" != "0" ] && [ "$status" != "timeout" ] || zk_fail "the program did not stop once the message was dismissed (status $status)"
[ -z "$(dialog)" ] || zk_fail "the message window stayed"
zk_pass "dismissed, the program stops with status $status and \"$(head -1 "$ZK_TMP/stderr.txt")\""

# Without a display the program stops with "Zelkwall failed to start".
kill "$ZK_EXTRA_PIDS" 2>/dev/null
ZK_EXTRA_PIDS=""
env -u DISPLAY -u WAYLAND_DISPLAY "$ZK_BIN" >/dev/null 2>"$ZK_TMP/nodisplay.txt"
status=$?
[ "$status" -ne 0 ] || zk_fail "started without a display"
grep -q "^Zelkwall failed to start: " "$ZK_TMP/nodisplay.txt" || zk_fail "no start failure text: $(cat "$ZK_TMP/nodisplay.txt")"
zk_pass "without a display: stops with status $status and \"$(head -1 "$ZK_TMP/nodisplay.txt")\""
