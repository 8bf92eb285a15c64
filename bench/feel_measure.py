#!/usr/bin/env python3
"""What a user feels in build/zelkwall, read off the screen, against yardsticks of the same run.

Run inside an X server (bench/feel.sh starts one and builds the helpers). Each block starts
one program in a fresh throwaway home, measures, and stops it; the programs take turns block
by block. Every figure is the time from an XTest event to the first grab of the root window
that shows its effect (bench/xprobe.c).

  keys    a key (a letter, then Backspace) to its echo: zelkwall's shell tile, a bare WebKitGTK
          page that appends the key to its document, a minimal VTE terminal.
          FLOOD_MIB=512 also floods a second tile (zelkwall) while the focused tile is typed in.
  streams the typed tile of a wall of STREAMS+1 shell tiles, quiet and then while the other
          STREAMS tiles each `cat` 1 MiB of mixed text over and over (STREAMS=1 or 8: two tiles
          side by side, or nine); quiet and streaming blocks alternate within each start. The
          yardstick: a VTE window with as many terminals in a grid, streaming the same way.
          Also the CPU time (host and web process) per MiB the streams put out, while typing
          and then for STREAM_S (10) s with no keys, the MiB/s they reach then and the web
          process's resident memory.
  flood   `cat` of MIB (default 16) MiB of mixed text with colour sequences that ends by filling
          the screen with one colour: zelkwall's shell tile against the VTE terminal.
          WORK=log: a plain log of MIB MiB instead; WORK=seq: `seq 1 2000000`.
  sheets  zelkwall's picker (click on "New tile"), settings (chord+,) and history (chord+Y):
          the first opening after start and the later ones.
ZELKWALL=path measures another build of the program; ALSO=path measures a second build in the
same rounds ("also" below), for a before and after.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from proc_util import descendants, name_of, private_env
from wall_memory import memory_kib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import flood  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZELKWALL = os.environ.get("ZELKWALL") or os.path.join(ROOT, "build", "zelkwall")
TOOLS = sys.argv[2] if len(sys.argv) > 2 else "/tmp"
XPROBE = os.path.join(TOOLS, "xprobe")
BARE = os.path.join(TOOLS, "bare_page")
VTE = os.path.join(TOOLS, "vte_terminal")
ROUNDS = int(os.environ.get("ROUNDS", "5"))
# The wall's chord as xdotool names it (builds from before the Linux chord take "ctrl").
CHORD = os.environ.get("CHORD", "ctrl+shift")
KEYS = int(os.environ.get("KEYS", "20"))
MIB = int(os.environ.get("MIB", "16"))
FLOOD_MIB = int(os.environ.get("FLOOD_MIB", "0"))
MARK = "ff00ff"
ALSO = os.environ.get("ALSO", "")

# Where each program draws (the window sits at the root's origin, 1440 x 900): the rows the
# echo lands in, and a patch in the middle of the terminal.
ECHO_REGION = {"zelkwall": (0, 112, 1440, 60), "also": (0, 112, 1440, 60), "bare page": (0, 0, 1440, 120),
               "vte": (0, 0, 1440, 60)}
MIDDLE = {"zelkwall": (300, 400, 800, 300), "also": (300, 400, 800, 300), "vte": (300, 400, 800, 300)}
# With two tiles side by side: the typed tile is the right one.
TWO_TILE_ECHO = (720, 112, 720, 60)
# The last tile of a wall, typed into: its first rows (two tiles side by side; nine in three rows).
LAST_TILE_ECHO = {2: TWO_TILE_ECHO, 9: (975, 676, 450, 40)}
LAST_TILE_CLICK = {2: (1000, 500), 9: (1200, 800)}
# The same for the VTE window with as many terminals in a grid.
LAST_VTE_ECHO = {2: (720, 0, 720, 60), 9: (960, 600, 480, 40)}
LAST_VTE_CLICK = {2: (1000, 400), 9: (1200, 750)}
STREAMS = int(os.environ.get("STREAMS", "1"))
STREAM_S = float(os.environ.get("STREAM_S", "10"))


def probe(*args, timeout=30000):
    out = subprocess.run([XPROBE, *map(str, args), str(timeout)], capture_output=True, text=True).stdout.strip()
    return None if out in ("", "timeout") else float(out)


def window_of(name):
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
        ids = r.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    raise RuntimeError(f"no window named {name}")


def type_text(text):
    subprocess.run(["xdotool", "type", "--delay", "5", text], check=True)


class Program:
    def __init__(self, kind, tiles=1, bashrc=None):
        self.kind = kind
        self.root = tempfile.mkdtemp(prefix="zk-feel-")
        self.env = private_env(self.root)
        self.env["PS1"] = "$ "
        home = self.env["HOME"]
        if bashrc:
            with open(os.path.join(home, ".bashrc"), "w") as f:
                f.write(bashrc)
        folders = []
        for i in range(tiles if tiles > 1 else 0):
            folders.append(os.path.join(home, f"p{i}"))
            os.makedirs(folders[-1])
        self.app = kind in ("zelkwall", "also")
        if self.app:
            if not folders:
                folders.append(os.path.join(home, "p0"))
                os.makedirs(folders[-1])
            self.env["ZELKWALL_OPEN_SHELL"] = ",".join(folders)
            data = os.path.join(self.env["XDG_CONFIG_HOME"], "zelkwall")
            os.makedirs(data)
            with open(os.path.join(data, "state.json"), "w") as f:
                f.write('{"openAtLogin":false,"aiTitles":false}')
            self.log = os.path.join(data, "log.txt")
            argv, title = [ZELKWALL if kind == "zelkwall" else ALSO], "^Zelkwall"
        elif kind == "bare page":
            argv, title = [BARE], "^bare page$"
        else:
            argv, title = [VTE, "bash", "-i"] if bashrc else [VTE, "bash", "--norc", "-i"], "^vte terminal$"
            if folders:
                self.env["VTE_DIRS"] = ",".join(folders)
        self.start = time.monotonic()
        self.proc = subprocess.Popen(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                     text=True, cwd=home)
        if self.app:
            self.wait_log(" launch Zelkwall ")
        elif self.proc.stdout.readline().strip() not in ("loaded", "spawned"):
            raise RuntimeError(f"the {kind} did not start")
        self.window = window_of(title)
        subprocess.run([XPROBE, "focus", self.window])
        if self.app:
            # The tile's prompt: the echo rows stop changing.
            probe("none", *ECHO_REGION["zelkwall"], "changed", timeout=10000)
        time.sleep(1.0)

    def wait_log(self, text):
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                with open(self.log) as f:
                    if text in f.read():
                        return
            except OSError:
                pass
            if self.proc.poll() is not None:
                raise RuntimeError("zelkwall ended")
            time.sleep(0.01)
        raise RuntimeError(f"zelkwall never logged {text!r}")

    def stop(self):
        for p in descendants(self.proc.pid):
            try:
                os.kill(p, 9)
            except OSError:
                pass
        self.proc.kill()
        self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)


def summary(name, xs):
    xs = [x for x in xs if x is not None]
    if not xs:
        return f"{name}: no figures"
    xs.sort()
    p95 = xs[min(len(xs) - 1, int(round(0.95 * (len(xs) - 1))))]
    return (f"{name}: median {statistics.median(xs):.1f} ms, p95 {p95:.1f} ms, "
            f"min {xs[0]:.1f}, max {xs[-1]:.1f} ({len(xs)} figures)")


def key_block(prog, region):
    out = []
    for i in range(KEYS):
        time.sleep(random.uniform(0.08, 0.2))
        out.append(probe("key", "x" if i % 2 == 0 else "BackSpace", *region, "changed", timeout=3000))
    return out


def flood_file(folder, mib):
    """About `mib` MiB of a busy session's output, then the whole screen in the mark colour."""
    block = flood.pattern()
    path = os.path.join(folder, f"flood{mib}.txt")
    with open(path, "wb") as f:
        for _ in range(mib):
            f.write(block)
        f.write(b"\x1b[0m\x1b[48;2;255;0;255m\x1b[2J\x1b[H")
    return path


def log_file(folder, mib):
    """About `mib` MiB of a plain log, then the whole screen in the mark colour."""
    path = os.path.join(folder, f"log{mib}.txt")
    rng = random.Random(7)
    words = ["GET", "POST", "/api/v1/items", "/static/app.js", "user=42", "cache=miss", "200", "404",
             "retrying", "connected", "worker", "queue", "flushed", "checkpoint", "ms", "bytes"]
    with open(path, "w") as f:
        n = 0
        while f.tell() < mib << 20:
            n += 1
            f.write(f"2027-01-04 05:{n // 60000 % 60:02d}:{n // 1000 % 60:02d}.{n % 1000:03d} INFO  "
                    f"[w{n % 16:02d}] " + " ".join(rng.choice(words) for _ in range(rng.randint(4, 14))) + "\n")
        f.write("\x1b[0m\x1b[48;2;255;0;255m\x1b[2J\x1b[H")
    return path


def flood_command(prog):
    work = os.environ.get("WORK", "mixed")
    if work == "seq":
        return "seq 1 2000000; printf '\\033[48;2;255;0;255m\\033[2J\\033[H'"
    path = (log_file if work == "log" else flood_file)(prog.env["TMPDIR"], MIB)
    return f"cat {path}"


def reset_screen(prog):
    type_text("printf '\\033[0m'; clear\n")
    probe("none", *MIDDLE[prog.kind], "not", MARK, timeout=30000)
    time.sleep(0.3)


def run_keys():
    figures = {"zelkwall": [], **({"also": []} if ALSO else {}), "bare page": [], "vte": []}
    flood = None
    for r in range(ROUNDS):
        for kind in figures:
            tiles = 2 if FLOOD_MIB and kind in ("zelkwall", "also") else 1
            prog = Program(kind, tiles)
            try:
                region = ECHO_REGION[kind]
                if tiles == 2:
                    flood = flood_file(prog.env["TMPDIR"], FLOOD_MIB)
                    # Start the flood in the left tile, then type into the right one.
                    subprocess.run(["xdotool", "mousemove", "300", "500", "click", "1"])
                    time.sleep(0.3)
                    type_text(f"cat {flood}\n")
                    subprocess.run(["xdotool", "mousemove", "1000", "500", "click", "1"])
                    time.sleep(1.0)
                    region = TWO_TILE_ECHO
                figures[kind] += key_block(prog, region)
            finally:
                prog.stop()
    flooding = f" (another tile floods {FLOOD_MIB} MiB)" if FLOOD_MIB else ""
    label = {"zelkwall": "zelkwall shell tile" + flooding, "also": f"{ALSO} shell tile" + flooding,
             "bare page": "bare WebKitGTK page", "vte": "VTE terminal"}
    print(f"key to echo on screen, {ROUNDS} blocks of {KEYS} keys each, programs taking turns")
    for kind, xs in figures.items():
        print("  " + summary(label[kind], xs))
    z = [x for x in figures["zelkwall"] if x is not None]
    b = [x for x in figures["bare page"] if x is not None]
    if z and b:
        print(f"  ratio zelkwall/bare page (medians): {statistics.median(z) / statistics.median(b):.2f}")
    a = [x for x in figures.get("also", []) if x is not None]
    if a and b:
        print(f"  ratio also/bare page (medians): {statistics.median(a) / statistics.median(b):.2f}")
    lost = sum(1 for x in figures["zelkwall"] if x is None)
    if lost:
        print(f"  zelkwall: {lost} keys showed no echo within 3 s")


def cpu_ms(pids):
    tick = os.sysconf("SC_CLK_TCK")
    total = 0
    for p in pids:
        try:
            with open(f"/proc/{p}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total * 1000 / tick


def streamed_bytes(root):
    total = 0
    for name in os.listdir(root):
        if name.startswith("count"):
            try:
                with open(os.path.join(root, name)) as f:
                    total += len(f.read())
            except OSError:
                pass
    return total


def run_streams():
    tiles = STREAMS + 1
    if tiles not in LAST_TILE_ECHO:
        raise SystemExit("STREAMS is 1 or 8")
    kinds = ["zelkwall"] + (["also"] if ALSO else []) + ["vte"]
    quiet = {k: [] for k in kinds}
    busy = {k: [] for k in kinds}
    cost = {k: [] for k in kinds}
    alone = {k: [] for k in kinds}  # (CPU ms per MiB, MiB/s, web process MiB) with no typing
    for r in range(ROUNDS):
        for kind in kinds:
            # Every tile but the last streams while the file "go" exists; each round of
            # the loop adds one byte to the tile's count file (1 MiB shown).
            tmp = tempfile.mkdtemp(prefix="zk-streams-")
            path = os.path.join(tmp, "stream.txt")
            with open(path, "wb") as f:
                f.write(flood.pattern())
            mib = os.path.getsize(path) / (1 << 20)
            go = os.path.join(tmp, "go")
            bashrc = (f"case \"$PWD\" in */p{tiles - 1}) ;; */p*) n=\"${{PWD##*/}}\"; while :; do "
                      f"while [ ! -e {go} ]; do sleep 0.05; done; "
                      f"while [ -e {go} ]; do cat {path}; printf x >> {tmp}/count$n; done; done ;; esac\n")
            prog = Program(kind, tiles, bashrc)
            vte = kind == "vte"
            try:
                click = (LAST_VTE_CLICK if vte else LAST_TILE_CLICK)[tiles]
                subprocess.run(["xdotool", "mousemove", *map(str, click), "click", "1"])
                time.sleep(1.0)
                region = (LAST_VTE_ECHO if vte else LAST_TILE_ECHO)[tiles]
                for block in range(2):
                    quiet[kind] += key_block(prog, region)
                    open(go, "w").close()
                    time.sleep(1.5)
                    pids = [prog.proc.pid] + [p for p in descendants(prog.proc.pid)
                                              if name_of(p).startswith("WebKitWebProces")]
                    c0, b0, t0 = cpu_ms(pids), streamed_bytes(tmp), time.monotonic()
                    busy[kind] += key_block(prog, region)
                    c1, b1, t1 = cpu_ms(pids), streamed_bytes(tmp), time.monotonic()
                    if b1 > b0:
                        cost[kind].append((c1 - c0) / ((b1 - b0) * mib))
                    os.unlink(go)
                    time.sleep(3.0)
                # Streaming with nobody typing, for what it costs.
                open(go, "w").close()
                time.sleep(1.5)
                webs = [p for p in descendants(prog.proc.pid) if name_of(p).startswith("WebKitWebProces")]
                c0, b0, t0 = cpu_ms([prog.proc.pid] + webs), streamed_bytes(tmp), time.monotonic()
                time.sleep(STREAM_S)
                c1, b1, t1 = cpu_ms([prog.proc.pid] + webs), streamed_bytes(tmp), time.monotonic()
                rss = sum(memory_kib(p)[0] for p in (webs or [prog.proc.pid])) / 1024
                if b1 > b0:
                    alone[kind].append(((c1 - c0) / ((b1 - b0) * mib), (b1 - b0) * mib / (t1 - t0), rss))
                os.unlink(go)
            finally:
                prog.stop()
                shutil.rmtree(tmp, ignore_errors=True)
    print(f"key to echo on screen in the last of {tiles} shell tiles, quiet and while the other {STREAMS} "
          f"stream, {ROUNDS} starts, blocks of {KEYS} keys")
    for kind in kinds:
        who = {"zelkwall": "zelkwall", "also": ALSO, "vte": "VTE terminal"}[kind]
        print("  " + summary(f"{who}, quiet", quiet[kind]))
        if busy[kind]:
            print("  " + summary(f"{who}, {STREAMS} tiles streaming", busy[kind]))
            q = sorted(x for x in quiet[kind] if x is not None)
            b = sorted(x for x in busy[kind] if x is not None)
            if q and b:
                p95 = lambda xs: xs[min(len(xs) - 1, int(round(0.95 * (len(xs) - 1))))]
                print(f"    streaming/quiet: median {statistics.median(b) / statistics.median(q):.2f}x, "
                      f"p95 {p95(b) / p95(q):.2f}x; keys lost {sum(1 for x in busy[kind] if x is None)}")
            if cost[kind]:
                who_cpu = "the process" if kind == "vte" else "host + web process"
                print(f"    CPU ({who_cpu}) per MiB streamed while typing: "
                      f"{statistics.median(cost[kind]):.1f} ms (blocks: {', '.join(f'{c:.0f}' for c in cost[kind])})")
            for c, rate, rss in alone[kind]:
                print(f"    streaming {STREAM_S:g} s, nobody typing: CPU {c:.1f} ms per MiB, {rate:.1f} MiB/s "
                      f"in all, {'RSS' if kind == 'vte' else 'web process RSS'} {rss:.0f} MiB at the end")


def run_flood():
    figures = {"zelkwall": [], **({"also": []} if ALSO else {}), "vte": []}
    for r in range(ROUNDS):
        for kind in figures:
            prog = Program(kind)
            try:
                type_text(flood_command(prog))
                time.sleep(0.5)
                ms = probe("key", "Return", *MIDDLE[kind], "color", MARK, timeout=180000)
                figures[kind].append(ms)
            finally:
                prog.stop()
    work = {"mixed": f"{MIB} MiB of mixed text and colours (cat in a shell)", "log": f"a {MIB} MiB plain log (cat)",
            "seq": "seq 1 2000000"}[os.environ.get("WORK", "mixed")]
    print(f"{work} to the screen, {ROUNDS} rounds, taking turns")
    for kind, xs in figures.items():
        done = [x for x in xs if x is not None]
        if done:
            print(f"  {kind}: median {statistics.median(done) / 1000:.2f} s "
                  f"({', '.join(f'{x / 1000:.2f}' for x in done)})")
        if len(done) < len(xs):
            print(f"  {kind}: {len(xs) - len(done)} rounds never showed the end")
    z = [x for x in figures["zelkwall"] if x is not None]
    v = [x for x in figures["vte"] if x is not None]
    if z and v:
        print(f"  ratio zelkwall/vte (medians): {statistics.median(z) / statistics.median(v):.2f}")
    a = [x for x in figures.get("also", []) if x is not None]
    if a and v:
        print(f"  ratio also/vte (medians): {statistics.median(a) / statistics.median(v):.2f}")


# The window's "New tile" button and a patch in the middle of the window, where a sheet's box
# lies over the dimmed wall.
NEW_TILE = (1290, 21)
SHEET_PATCH = (620, 250, 200, 60)


def run_sheets():
    names = ["picker", "settings", "history"]
    kinds = ["zelkwall"] + (["also"] if ALSO else [])
    first = {(k, n): [] for k in kinds for n in names}
    later = {(k, n): [] for k in kinds for n in names}
    for r in range(ROUNDS * len(kinds)):
        kind = kinds[r % len(kinds)]
        prog = Program(kind)
        try:
            # Each start opens a different sheet first.
            k = r // len(kinds)
            order = names[k % 3:] + names[:k % 3]
            for turn in range(4):
                for i, name in enumerate(order):
                    if name == "picker":
                        ms = probe("click", *NEW_TILE, *SHEET_PATCH, "changed", timeout=10000)
                    else:
                        ms = probe("key", f"{CHORD}+comma" if name == "settings" else f"{CHORD}+y",
                                   *SHEET_PATCH, "changed", timeout=10000)
                    (first if turn == 0 and i == 0 else later)[(kind, name)].append(ms)
                    time.sleep(0.4)
                    probe("key", "Escape", *SHEET_PATCH, "changed", timeout=5000)
                    time.sleep(0.4)
        finally:
            prog.stop()
    print(f"a sheet on screen after its click or key, {ROUNDS} starts of each build, taking turns")
    for kind in kinds:
        who = "zelkwall" if kind == "zelkwall" else ALSO
        for name in names:
            print("  " + summary(f"{who}: {name}, the first sheet after start", first[(kind, name)]))
            print("  " + summary(f"{who}: {name}, later", later[(kind, name)]))


def main():
    mode = sys.argv[1]
    {"keys": run_keys, "streams": run_streams, "flood": run_flood, "sheets": run_sheets}[mode]()


if __name__ == "__main__":
    main()
