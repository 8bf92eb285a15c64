#!/usr/bin/env bash
# The real program paints after the machine's GL renderer: with a GPU's answer (stood in)
# the terminals draw with WebGL, show typed output, and a wall of more tiles than the web
# engine keeps WebGL contexts draws every tile; with this machine's own answer (software
# GL) they draw with the DOM, and an unknown ZELKWALL_RENDERER is said and left at auto.
set -uo pipefail
source "$(dirname "$0")/lib/app.sh"
zk_under_xvfb "$@"
zk_private_home

ZK_ROOT="$ZK_ROOT" ZK_BIN="$ZK_BIN" ZK_TMP="$ZK_TMP" python3 - <<'PY' || zk_fail "see above"
import os, re, sys, time
sys.path.insert(0, os.path.join(os.environ["ZK_ROOT"], "tests", "e2e", "lib"))
import flood
from flood import until

GPU = "AMD Radeon RX 7800 XT (radeonsi, navi32, LLVM 15.0.6, DRM 3.54, 6.5.0)"
CAP = 12    # terminals drawn with WebGL at most (src/renderer/tile/renderer.ts)
TILES = 18  # more than the 16 contexts the web engine keeps live

def ok(text):
    print("ok -", text, flush=True)

def fail(text, wall=None):
    print("FAIL:", text, flush=True)
    if wall:
        print(wall.log(), flush=True)
    sys.exit(1)

def drawn(wall):
    """(tile, how) for each tile's renderer line, in order."""
    return re.findall(r" tile ([0-9a-f]{8}) drawn with (WebGL|DOM)", wall.log())

def opened(wall):
    return re.findall(r" tile open ([0-9a-f]{8}) shell ", wall.log())

def cyan(wall):
    return len(flood.blocks(wall.shot(), flood.ECHO))

def wall_in(name, env, tiles, bashrc=None):
    root = os.path.join(os.environ["ZK_TMP"], name)
    if bashrc:
        os.makedirs(os.path.join(root, "home"), exist_ok=True)
        with open(os.path.join(root, "home", ".bashrc"), "w") as f:
            f.write(bashrc)
    saved = dict(os.environ)
    os.environ.update(env)
    try:
        return flood.Wall(os.environ["ZK_BIN"], root, tiles=tiles)
    finally:
        os.environ.clear()
        os.environ.update(saved)

# Every shell prints one cyan block as it starts: a tile shows it once its terminal draws.
block = "printf '\\033[48;2;0;250;250m \\033[0m\\n'\nPS1='$ '\n"

with wall_in("gpu", {"ZELKWALL_TEST_GL_RENDERER": GPU}, TILES, bashrc=block) as wall:
    line = f'GL renderer "{GPU}" (hardware): GL compositing, terminals drawn with WebGL'
    if line not in wall.log():
        fail("the start line of the painting is missing", wall)
    if not until(lambda: len(drawn(wall)) == TILES, 30):
        fail(f"{len(drawn(wall))} of {TILES} tiles said how they draw", wall)
    hows = [how for _, how in drawn(wall)]
    if hows != ["WebGL"] * CAP + ["DOM"] * (TILES - CAP):
        fail(f"the tiles draw with {hows}", wall)
    ok(f"a GPU's renderer: GL compositing, the first {CAP} of {TILES} terminals with WebGL, the others with the DOM")

    if not until(lambda: cyan(wall) >= TILES, 60, 0.5):
        fail(f"{cyan(wall)} of {TILES} tiles show their shell's first output", wall)
    ok(f"all {TILES} tiles draw their shell's output")

    # The first tile (top left) draws with WebGL: what is typed into it shows there.
    first = opened(wall)[0]
    if (first, "WebGL") not in drawn(wall):
        fail(f"the first tile {first} does not draw with WebGL", wall)
    flood.xdotool("windowfocus", "--sync", wall.window)
    flood.xdotool("mousemove", "--window", wall.window, 120, 160, "click", "1")
    time.sleep(0.5)
    wall.type_line(flood.echo_command())
    if not until(lambda: cyan(wall) >= TILES + 1, 20, 0.1):
        fail("the command typed into a WebGL tile did not show", wall)
    ok("a command typed into a WebGL tile shows its output")
    time.sleep(4)  # a lost context is given up on after 3 s
    if "context was lost" in wall.log():
        fail("a tile lost its WebGL context", wall)
    ok("no tile lost its WebGL context")

with wall_in("own", {"ZELKWALL_RENDERER": "fast"}, 1) as wall:
    with open(wall.stderr_path) as f:
        said = f.read()
    complaint = 'ZELKWALL_RENDERER: unknown value "fast" (auto, dom or webgl); auto is used'
    if complaint not in said or complaint not in wall.log():
        fail(f"the unknown value was not said: {said}", wall)
    found = re.search(r' GL renderer ("[^"]+"|unknown \([^)]*\)) \((software|hardware)\): (.*)', wall.log())
    if not found:
        fail("the start line of the painting is missing", wall)
    name, kind, choice = found.groups()
    want = ("no GL compositing, terminals drawn with DOM" if kind == "software"
            else "GL compositing, terminals drawn with WebGL")
    if choice != want:
        fail(f"a {kind} renderer gave: {choice}", wall)
    if kind == "software" and drawn(wall):
        fail(f"tiles drew with WebGL on software GL: {drawn(wall)}", wall)
    ok(f"this machine's renderer {name} ({kind}): {choice}; the unknown override is said and auto used")
    wall.focus(0)
    wall.type_line(flood.echo_command())
    if not until(lambda: wall.echoes(0) >= 1, 20, 0.1):
        fail("the typed command did not show", wall)
    ok("a command typed into the tile shows its output")
PY
