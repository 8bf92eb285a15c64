#!/usr/bin/env bash
# The real program keeps every change: one made just before SIGTERM, SIGINT, SIGHUP or the
# window's close reaches state.json (the page's pending record is taken in first, and the
# program ends with 128 + the signal); one made while the data folder is read-only is said
# on standard error and in the bar, and reaches state.json once the folder can be written
# again, with no temporary file left.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

key() { xdotool key --window "$ZK_WINDOW" "$@"; }
zoom() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1])).get("zoomScale"))' "$ZK_DATA/state.json" 2>/dev/null; }
# Pixels of the bar in the colour of the unsaved-changes notice (of the dark or the light look).
notice_pixels() {
  import -window "$ZK_WINDOW" -depth 8 ppm:- 2>/dev/null | python3 -c '
import sys
data = sys.stdin.buffer.read()
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end + 1
w = int(fields[1]); px = data[at:]
n = 0
for y in range(0, 44):
    for x in range(w // 2, w):
        i = (y * w + x) * 3
        for r, g, b in ((212, 115, 11), (180, 83, 9)):
            if abs(px[i] - r) <= 3 and abs(px[i + 1] - g) <= 3 and abs(px[i + 2] - b) <= 3: n += 1
print(n)'
}

# A fresh start whose page has shown that it takes keys: chord+= stepped the zoom to 1.1
# and the record with it was saved.
start_ready() {
  mkdir -p "$ZK_DATA"
  printf '{"openAtLogin":false,"zoomScale":1}' >"$ZK_DATA/state.json"
  : >"$ZK_TMP/stderr.txt"
  zk_start
  zk_wait_window
  zk_wait_for 'grep -q " launch Zelkwall " "$ZK_LOG"' 30 || zk_fail "the page never logged its launch line"
  for _ in 1 2 3 4 5; do
    key ctrl+shift+equal
    zk_wait_for '[ "$(zoom)" = "1.1" ]' 4 && return 0
  done
  zk_fail "chord+= never reached the page (zoomScale $(zoom))"
}

for signal in TERM INT HUP; do
  start_ready
  key ctrl+shift+equal
  sleep 0.05
  kill -s "$signal" "$ZK_PID"
  zk_wait_exit "$ZK_PID" 30
  status="$ZK_STATUS"
  ZK_PID=""
  want=$((128 + $(kill -l "$signal")))
  [ "$status" = "$want" ] || zk_fail "SIG$signal ended the program with $status, not $want"
  [ "$(zoom)" = "1.2" ] || zk_fail "the change made 50 ms before SIG$signal was lost: zoomScale $(zoom)"
  zk_pass "SIG$signal 50 ms after a change keeps it and ends the program with $status"
done

start_ready
key ctrl+shift+equal
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
[ "$ZK_STATUS" = "0" ] || zk_fail "closing the window ended the program with $ZK_STATUS"
ZK_PID=""
[ "$(zoom)" = "1.2" ] || zk_fail "the change made right before the close was lost: zoomScale $(zoom)"
zk_pass "closing the window right after a change keeps it"

# The data folder read-only under the running program.
start_ready
if ! mount --bind "$ZK_DATA" "$ZK_DATA" 2>"$ZK_TMP/mount.txt"; then
  echo "skip - a read-only data folder needs a bind mount, which this machine refuses: $(cat "$ZK_TMP/mount.txt")"
  exit 0
fi
mounted=1
unmount() { [ -n "${mounted:-}" ] && umount "$ZK_DATA" && mounted=""; }
trap 'unmount; zk_cleanup' EXIT
mount -o remount,ro,bind "$ZK_DATA" || zk_fail "could not make the data folder read-only"
key ctrl+shift+equal
zk_wait_for 'grep -q "^state.json could not be saved: cannot create $ZK_DATA/state.json.tmp: Read-only file system" "$ZK_TMP/stderr.txt"' 20 ||
  zk_fail "no line on standard error says the save failed"
[ "$(grep -c "could not be saved" "$ZK_TMP/stderr.txt")" -eq 1 ] || zk_fail "the failure was said more than once"
zk_wait_for '[ "$(notice_pixels)" -gt 50 ]' 20 || zk_fail "the bar shows no notice ($(notice_pixels) pixels)"
[ "$(zoom)" = "1.1" ] || zk_fail "state.json changed on a read-only folder"
zk_pass "a save into a read-only data folder is said on standard error and in the bar"

# A further change while it fails, then the folder comes back: the newest record reaches
# the file by the program's own retry, the notice goes and no temporary file is left.
sleep 1
key ctrl+shift+equal
sleep 1
unmount || zk_fail "could not unmount the data folder"
zk_wait_for '[ "$(zoom)" = "1.3" ]' 20 || zk_fail "the changes made meanwhile never reached state.json: zoomScale $(zoom)"
grep -q "^state.json saved again: $ZK_DATA/state.json" "$ZK_TMP/stderr.txt" || zk_fail "no line says the save works again"
zk_wait_for '[ "$(notice_pixels)" -eq 0 ]' 10 || zk_fail "the notice stayed ($(notice_pixels) pixels)"
[ -z "$(find "$ZK_DATA" -name '*.tmp')" ] || zk_fail "a temporary file was left: $(ls -la "$ZK_DATA")"
grep -q "state.json saved again" "$ZK_LOG" || zk_fail "the log does not say the save works again"
zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
ZK_PID=""
zk_pass "once the folder can be written the newest record is saved, the notice goes and no .tmp is left"
