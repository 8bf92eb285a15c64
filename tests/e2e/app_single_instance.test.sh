#!/usr/bin/env bash
# The real program without XDG_RUNTIME_DIR, its temporary folder shared with another user
# (a throwaway account made for the test) who has made the single-instance lock and socket
# first, under every name this user's copy has used: the start is neither stopped nor handed
# over, and the other user's sockets hear nothing, not even the folder it started in.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

if ! command -v useradd >/dev/null || ! command -v runuser >/dev/null || [ "$(id -u)" != 0 ]; then
  echo "skip - making a throwaway user needs root with useradd and runuser"
  exit 0
fi
other="zkother$$"
useradd --system --no-create-home --shell /usr/sbin/nologin "$other" 2>"$ZK_TMP/useradd.txt" ||
  { echo "skip - useradd failed: $(cat "$ZK_TMP/useradd.txt")"; exit 0; }
shared="$(mktemp -d /tmp/zk-shared-XXXXXX)"
chmod 1777 "$shared"
trap 'zk_cleanup; rm -rf "$shared"; userdel "$other" 2>/dev/null' EXIT

id="com.zelkwall.app"
uid="$(id -u)"
# The other user's copy: holds each lock, listens on each socket, writes what it hears to
# heard.txt and answers as a running copy would.
runuser -u "$other" -- python3 - "$shared/heard.txt" "$shared/$id-$uid/$id.sock" "$shared/$id-$uid.sock" 2>"$ZK_TMP/other.txt" <<'PY' &
import fcntl, os, socket, sys, threading
heard, paths = sys.argv[1], sys.argv[2:]
held = []
def serve(s):
    while True:
        c, _ = s.accept()
        c.settimeout(2)
        try:
            data = c.recv(65536)
            if data:
                with open(heard, "ab") as f:
                    f.write(data)
                c.sendall(b"ok\n")
        except OSError:
            pass
        c.close()
for path in paths:
    folder = os.path.dirname(path)
    if not os.path.isdir(folder):
        os.mkdir(folder)
        os.chmod(folder, 0o777)
    lock = open(path + ".lock", "w")
    fcntl.flock(lock, fcntl.LOCK_EX)
    s = socket.socket(socket.AF_UNIX)
    s.bind(path)
    os.chmod(path, 0o777)
    s.listen(8)
    held += [lock, s]
    threading.Thread(target=serve, args=(s,), daemon=True).start()
open(heard, "w").close()
threading.Event().wait(300)
PY
ZK_EXTRA_PIDS=$!
zk_wait_for '[ -f "$shared/heard.txt" ]' 20 || zk_fail "the other user's copy did not start"

start_folder="$ZK_TMP/start folder"
mkdir -p "$start_folder"
(cd "$start_folder" && TMPDIR="$shared" env -u XDG_RUNTIME_DIR "$ZK_BIN" --open x >"$ZK_TMP/stdout.txt" 2>"$ZK_TMP/stderr.txt") &
ZK_PID=$!
zk_wait_window 60
zk_wait_for 'grep -q " launch Zelkwall " "$ZK_LOG"' 30 || zk_fail "the page did not start"
grep -q " single instance: $shared/$id-$uid belongs to another user (uid $(id -u "$other")); this copy runs on its own$" "$ZK_LOG" ||
  zk_fail "the log does not say why the copy runs on its own"
[ ! -s "$shared/heard.txt" ] || zk_fail "the other user heard: $(cat "$shared/heard.txt")"
zk_pass "another user's lock and socket in the shared temporary folder neither stop the start nor hear from it"

zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
[ "$ZK_STATUS" = "0" ] || zk_fail "closing the window ended the program with $ZK_STATUS"
ZK_PID=""
[ ! -s "$shared/heard.txt" ] || zk_fail "the other user heard: $(cat "$shared/heard.txt")"
