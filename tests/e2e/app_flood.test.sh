#!/usr/bin/env bash
# The real program under a flood of output, judged by its screen: 64 MiB of coloured text
# with marks at known cells arrives whole in a shell tile; another tile's typed command
# echoes while the first floods; the web process gives its memory back afterwards; a tile
# closed in the middle of a flood ends its program at once, and a tile whose program dies
# in the middle of a flood ends and starts again.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

ZK_ROOT="$ZK_ROOT" ZK_BIN="$ZK_BIN" ZK_TMP="$ZK_TMP" python3 - <<'PY' || zk_fail "see above"
import os, signal, sys, time
sys.path.insert(0, os.path.join(os.environ["ZK_ROOT"], "tests", "e2e", "lib"))
import flood
from flood import until

def ok(text):
    print("ok -", text, flush=True)

def fail(text):
    print("FAIL:", text, flush=True)
    sys.exit(1)

def cats(wall):
    return [p for p in flood.descendants(wall.proc.pid) if flood.name_of(p) == "cat"]

path = flood.write_flood(os.path.join(os.environ["ZK_TMP"], "flood-64.txt"), 64)
with flood.Wall(os.environ["ZK_BIN"], os.path.join(os.environ["ZK_TMP"], "app"), tiles=2) as wall:
    rest = flood.wait_settled_memory(wall, 4)

    # The second tile's command is typed beforehand: only its Return goes in during the flood.
    wall.focus(1)
    wall.type_text(flood.echo_command())
    time.sleep(1)
    wall.focus(0)
    wall.type_line(f"cat {path}")
    if not until(lambda: wall.marks(0)[0] >= 10, 120):
        fail("the flood never began to show")
    wall.focus(1)
    typed = wall.enter()
    if not until(lambda: wall.echoes(1) >= 1, 30, 0.05):
        fail("the second tile's command never echoed while the first flooded")
    echo_s = time.monotonic() - typed
    if echo_s > 5:
        fail(f"the second tile's echo took {echo_s:.1f} s during the flood")
    ok(f"a command typed into a second tile echoes on screen after {echo_s:.2f} s while the first floods")

    seen, marks, peak, _ = flood.watch_flood(wall, 0, 400)
    if seen is None or marks != flood.MARK_COUNT:
        fail(f"after the flood {marks} of {flood.MARK_COUNT} marks are on screen (end mark seen: {seen is not None})")
    ok(f"all {marks} marks and the end mark of 64 MiB are on screen")

    after = flood.wait_settled_memory(wall, 10)
    print(f"   web process RSS: rest {rest[0]:.0f} MiB, peak {peak:.0f} MiB, 10 s after {after[0]:.0f} MiB")
    # When the engine collects and hands pages back varies from run to run: a figure still
    # high at 10 s has 20 s more to come down.
    settled = time.monotonic()
    back = until(lambda: wall.web_memory()[0] <= rest[0] + 128, 20, 0.5)
    if not back:
        fail(f"the web process holds {wall.web_memory()[0] - rest[0]:.0f} MiB more than at rest 30 s after the flood")
    if time.monotonic() - settled > 1:
        print(f"   back within bounds {10 + time.monotonic() - settled:.0f} s after the flood")
    ok("the web process is back within 128 MiB of its resting memory")

    # Closing the flooding tile ends its program, held or not.
    wall.focus(0)
    wall.type_line(f"cat {path}")
    if not until(lambda: cats(wall) and 5 <= wall.marks(0)[0] < flood.MARK_COUNT, 120):
        fail("the second flood never began to show")
    running = cats(wall)
    kills = wall.log().count(" kill ")
    flood.xdotool("key", "ctrl+shift+w")
    time.sleep(1)  # the question sheet; its Close button has the focus
    flood.xdotool("key", "Return")
    if not until(lambda: wall.log().count(" kill ") > kills, 20):
        fail("closing the tile killed no session")
    if not until(lambda: not any(p in cats(wall) for p in running), 10):
        fail("the flooding program outlived its closed tile")
    ok("closing a tile in the middle of a flood ends its program")

    wall.tiles = 1  # the other tile now fills the wall
    wall.focus(0)
    before = wall.echoes(0)
    wall.type_line(flood.echo_command())
    if not until(lambda: wall.echoes(0) > before, 20, 0.05):
        fail("the remaining tile does not echo after the other was closed")
    ok("the remaining tile still echoes")

    # Its program dies in the middle of a flood: the held reader drains, the tile ends,
    # and a fresh start works.
    spawns = wall.log().count(" spawn ")
    wall.type_line(f"exec cat {path}")
    if not until(lambda: cats(wall) and 5 <= wall.marks(0)[0] < flood.MARK_COUNT, 120):
        fail("the third flood never began to show")
    for p in cats(wall):
        os.kill(p, signal.SIGKILL)
    x0, _, x1, _ = wall.box(0)
    def restarted():
        flood.xdotool("mousemove", "--window", wall.window, (x0 + x1) // 2, 531, "click", "1")
        return wall.log().count(" spawn ") > spawns
    if not until(restarted, 60, 1):
        fail("the tile whose program died never offered a fresh start")
    time.sleep(1.5)
    wall.focus(0)
    # The fresh shell may still be starting: the command is typed again until it echoes.
    def echoed():
        wall.type_line(flood.echo_command())
        return until(lambda: wall.echoes(0) >= 1, 5, 0.1)
    if not until(echoed, 30, 0):
        fail("the restarted tile does not echo")
    ok("a tile whose program died in the middle of a flood ends and starts fresh")
PY
zk_pass "floods"
