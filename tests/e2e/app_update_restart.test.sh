#!/usr/bin/env bash
# The real program, built against a loopback update feed: a wall started with
# ZELKWALL_OPEN_SHELL finds an update, installs it on "Install now" and restarts; the new run
# restores the saved tile under its id instead of opening the launch folder again, and a
# job in the tile's shell does not outlive the restart.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"

# A build of the same sources whose feed, key and CA are this test's. It lives beside the
# main build and is kept, so that later runs rebuild only what changed.
tree="$ZK_ROOT/build/update-e2e"
fixture="$tree/fixture"
mkdir -p "$fixture"
if [ ! -f "$fixture/ca.pem" ] || [ -n "$(find "$fixture/ca.pem" -mmin +1200)" ]; then
  bash "$ZK_ROOT/tests/fixtures/remote_api/make_ca.sh" "$fixture" || zk_fail "could not make the test CA"
fi
[ -f "$fixture/key.sec" ] || minisign -G -W -f -p "$fixture/key.pub" -s "$fixture/key.sec" >/dev/null 2>&1 ||
  zk_fail "could not make the signing key"
pubkey="$(sed -n 2p "$fixture/key.pub")"
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", int(__import__("sys").argv[1]))); print(s.getsockname()[1])' "$1" 2>/dev/null
}
port="$(cat "$fixture/port" 2>/dev/null)"
port="$( [ -n "$port" ] && free_port "$port" || free_port 0)"
echo "$port" >"$fixture/port"
cmake -S "$ZK_ROOT" -B "$tree" -G Ninja -DZELKWALL_UPDATE_FEED="https://127.0.0.1:$port/latest.json" \
  -DZELKWALL_UPDATE_PUBKEY="$pubkey" -DZELKWALL_EXTRA_CA_FILE="$fixture/ca.pem" >"$fixture/configure.txt" 2>&1 ||
  zk_fail "configure failed: $(tail -5 "$fixture/configure.txt")"
cmake --build "$tree" --target zelkwall --parallel "$(nproc)" >"$fixture/build.txt" 2>&1 ||
  zk_fail "build failed: $(tail -20 "$fixture/build.txt")"

zk_private_home
work="$ZK_TMP/work/project"
mkdir -p "$work" "$ZK_TMP/app" "$ZK_TMP/feed"
ZK_BIN="$ZK_TMP/app/zelkwall"
cp "$tree/zelkwall" "$ZK_BIN"
# The package is the program itself, under a version above any real one.
cp "$tree/zelkwall" "$ZK_TMP/feed/package"
minisign -S -s "$fixture/key.sec" -m "$ZK_TMP/feed/package" -t "zelkwall test" >/dev/null 2>&1 ||
  zk_fail "could not sign the package"
python3 - "$ZK_TMP/feed" "$port" <<'EOF'
import json, sys
feed, port = sys.argv[1], sys.argv[2]
sig = open(feed + "/package.minisig").read()
json.dump({"version": "999.0.0", "notes": "test",
           "platforms": {"linux-x86_64": {"url": f"https://127.0.0.1:{port}/package", "signature": sig}}},
          open(feed + "/latest.json", "w"))
EOF
# Once the package has been fetched the feed offers nothing newer, so the new run stays quiet.
python3 - "$ZK_TMP/feed" "$port" "$fixture" >"$ZK_TMP/feed.txt" 2>&1 <<'EOF' &
import http.server, json, ssl, sys
feed, port, fixture = sys.argv[1], int(sys.argv[2]), sys.argv[3]
fetched = False
class Feed(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global fetched
        if self.path == "/latest.json":
            body = open(feed + "/latest.json", "rb").read() if not fetched else json.dumps({"version": "0.0.1"}).encode()
        elif self.path == "/package":
            body = open(feed + "/package", "rb").read()
            fetched = True
        else:
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.HTTPServer(("127.0.0.1", port), Feed)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(fixture + "/server.pem", fixture + "/server.key")
server.socket = context.wrap_socket(server.socket, server_side=True)
print("serving", flush=True)
server.serve_forever()
EOF
ZK_EXTRA_PIDS=$!
zk_wait_for 'grep -q serving "$ZK_TMP/feed.txt"' 20 || zk_fail "the feed did not start: $(cat "$ZK_TMP/feed.txt")"

# The saved open tiles as "id cwd" lines.
open_tiles() {
  python3 -c '
import json, sys
for t in json.load(open(sys.argv[1])).get("openTiles", []):
    print(t["tileId"], t["cwd"])
' "$ZK_DATA/state.json" 2>/dev/null
}

ZELKWALL_OPEN_SHELL="$work" zk_start
zk_wait_window
zk_wait_for 'grep -q " tile open [0-9a-f]\{8\} shell in $work$" "$ZK_LOG"' 30 || zk_fail "no shell tile was opened"
zk_wait_for '[ "$(open_tiles | wc -l)" -eq 1 ]' 20 || zk_fail "state.json has no open tile"
read -r id cwd < <(open_tiles)
zk_wait_for 'grep -q "updater: update available 999.0.0" "$ZK_LOG"' 30 || zk_fail "the update was not offered"
zk_pass "a wall started with ZELKWALL_OPEN_SHELL saved its tile ${id:0:8} and was offered an update"

# A background job in the tile's shell, to see it hung up by the restart.
sleep 1
xdotool windowfocus --sync "$ZK_WINDOW" 2>/dev/null
xdotool type --delay 25 'sleep 777 & echo $! > job.pid'
xdotool key Return
zk_wait_for '[ -s "$work/job.pid" ]' 20 || zk_fail "the shell did not take the typed job"
job="$(cat "$work/job.pid")"

# "Install now" is the primary button at the right end of the sheet's button row.
shot() { import -window root "$ZK_TMP/$1.png" 2>/dev/null; [ -n "${ZK_SHOT:-}" ] && cp "$ZK_TMP/$1.png" "$ZK_SHOT-$1.png"; }
shot offered
read -r bx by < <(python3 - "$ZK_TMP/offered.png" <<'PY'
# The sheet is the white box over the dimmed wall; its primary button the dark block in
# the right part of the box's lowest third.
import subprocess, sys
w, h = 1440, 900
raw = subprocess.run(["convert", sys.argv[1], "-crop", f"{w}x{h}+0+0", "+repage", "-depth", "8", "gray:-"],
                     capture_output=True, check=True).stdout
rows = [y for y in range(h) if sum(1 for x in range(0, w, 4) if raw[y * w + x] == 255) > 75]
dark = []
if rows:
    top, bottom = rows[0], rows[-1]
    mid = rows[len(rows) // 2]
    right = max(x for x in range(w) if raw[mid * w + x] == 255)
    dark = [(x, y) for y in range(bottom - (bottom - top) // 3, bottom) for x in range(right - 160, right)
            if raw[y * w + x] < 80]
if dark:
    print(sum(x for x, _ in dark) // len(dark), sum(y for _, y in dark) // len(dark))
else:
    print(0, 0)
PY
)
[ "${bx:-0}" -gt 0 ] || zk_fail "no Install now button was seen"
xdotool mousemove --window "$ZK_WINDOW" "$bx" "$by" click 1
zk_wait_for 'grep -q "updater: installing 999.0.0" "$ZK_LOG"' 20 || { shot missed; zk_fail "Install now was not pressed"; }
zk_wait_for '[ "$(zk_start_ports | wc -l)" -ge 2 ]' 60 || zk_fail "the program did not start again"
cmp -s "$ZK_BIN" "$ZK_TMP/feed/package" || zk_fail "the installed program is not the package"
kill -0 "$ZK_PID" 2>/dev/null || zk_fail "the restart left no running program"
zk_pass "Install now installed the package and the program started again in the same process"

zk_wait_window
zk_wait_for '[ "$(grep -c " tile open ${id:0:8} shell in $work$" "$ZK_LOG")" -eq 2 ]' 30 ||
  zk_fail "the saved tile was not restored under its id: $(grep " tile open " "$ZK_LOG")"
sleep 2
[ "$(grep -c " tile open " "$ZK_LOG")" -eq 2 ] || zk_fail "the restart opened other tiles: $(grep " tile open " "$ZK_LOG")"
[ "$(open_tiles)" = "$id $work" ] || zk_fail "after the restart, state.json holds: $(open_tiles)"
shot restored
zk_pass "the new run restores the tile ${id:0:8} rather than opening the launch folder again"

stat="$(cat "/proc/$job/stat" 2>/dev/null)"
[ -z "$stat" ] || [ "$(echo "$stat" | sed 's/.*) \(.\).*/\1/')" = "Z" ] || zk_fail "the shell's job $job outlived the restart"
zk_pass "the tile's background job was hung up with its shell"

zk_close_window "$ZK_WINDOW"
zk_wait_exit "$ZK_PID" 30
[ "$ZK_STATUS" = "0" ] || zk_fail "closing the window ended the program with $ZK_STATUS"
ZK_PID=""
