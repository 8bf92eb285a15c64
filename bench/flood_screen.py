#!/usr/bin/env python3
"""Floods of a shell tile in the real program, judged by the screen: `cat` of 64 MiB and
512 MiB of mixed text with colour sequences, with 150 marks painted at known cells along
the way (tests/e2e/lib/flood.py). For each build and size: the seconds from the Return to
the end mark on screen, the marks on screen then, and the web process's memory at rest,
at its peak during the flood and 15 s after. Then thirty tiles that each print 10 MiB and
exit, and the web process's memory once they have all ended. PLAIN=1 floods without the
scroll region, the whole screen scrolling as under a plain `cat` of a log: only the end
mark is painted (marks then count 0).

Rounds interleave the builds: this checkout's build/zelkwall (or THIS) and, when BASE
is set, that binary as the baseline. Run inside an X server (bench/flood.sh starts
one).
  BASE=/path/to/other/zelkwall SIZES=64,512 ROUNDS=2 TILES30=1 python3 bench/flood_screen.py"""
import fcntl
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "lib"))
import flood  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = [int(s) for s in os.environ.get("SIZES", "64,512").split(",") if s]
ROUNDS = int(os.environ.get("ROUNDS", "2"))
TIMEOUT = float(os.environ.get("TIMEOUT", "600"))
AFTER_S = float(os.environ.get("AFTER_S", "15"))
PLAIN = os.environ.get("PLAIN") == "1"


def builds():
    out = [("this", os.environ.get("THIS") or os.path.join(ROOT, "build", "zelkwall"))]
    if os.environ.get("BASE"):
        out.insert(0, ("base", os.environ["BASE"]))
    return out


def started(run, *args):
    """`run(*args)` while holding the lock that the end-to-end tests of every checkout take
    turns on for the hook ports; started again when the program could not start."""
    with open("/tmp/zelkwall-e2e-hook-ports.lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for attempt in range(4):
            try:
                return run(*args)
            except RuntimeError as e:
                print(f"   (start failed, again: {str(e).strip().splitlines()[-1]})", flush=True)
                time.sleep(5 * (attempt + 1))
        return run(*args)


def one_flood(binary, path):
    root = tempfile.mkdtemp(prefix="zelk-flood-")
    try:
        with flood.Wall(binary, root, tiles=1) as wall:
            rest = flood.wait_settled_memory(wall, 4)
            wall.focus(0)
            start = wall.type_line(f"cat {path}")
            seen, marks, peak_rss, peak_pss = flood.watch_flood(wall, 0, TIMEOUT)
            if seen is not None:
                seen = time.monotonic() - start
            after = flood.wait_settled_memory(wall, AFTER_S)
            return {"seconds": seen, "marks": marks, "rest": rest, "peak": (peak_rss, peak_pss), "after": after}
    finally:
        shutil.rmtree(root, ignore_errors=True)


def thirty_tiles(binary, path, tiles=30):
    """Every tile's shell prints the file and exits (the private home's .bashrc)."""
    root = tempfile.mkdtemp(prefix="zelk-flood30-")
    try:
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        with open(os.path.join(home, ".bashrc"), "w") as f:
            f.write(f"cat {path}; exit\n")
        with flood.Wall(binary, root, tiles=tiles, timeout=180) as wall:
            start = time.monotonic()
            peak = 0.0
            while any(flood.name_of(p) == "bash" for p in flood.descendants(wall.proc.pid)):
                peak = max(peak, wall.web_memory()[0])
                if time.monotonic() - start > TIMEOUT:
                    break
                time.sleep(0.5)
            ended = time.monotonic() - start
            after = flood.wait_settled_memory(wall, AFTER_S)
            return {"seconds": ended, "peak": peak, "after": after}
    finally:
        shutil.rmtree(root, ignore_errors=True)


def fmt_mem(m):
    return f"{m[0]:7.0f} / {m[1]:7.0f}"


def main():
    cache = os.environ.get("FLOOD_DIR", "/tmp")
    kind = "plain" if PLAIN else "flood"
    files = {mib: flood.write_flood(os.path.join(cache, f"zelkwall-{kind}-{mib}.txt"), mib, region=not PLAIN)
             for mib in SIZES}
    results = {}
    print("web process memory in MiB as RSS / PSS; marks out of", flood.MARK_COUNT)
    for r in range(ROUNDS):
        for mib in SIZES:
            for name, binary in builds():
                res = started(one_flood, binary, files[mib])
                results.setdefault((name, mib), []).append(res)
                secs = f"{res['seconds']:6.1f} s" if res["seconds"] is not None else "  never"
                print(f"round {r + 1} {name:5} {mib:4} MiB: end mark after {secs}, marks {res['marks']:3}, "
                      f"rest {fmt_mem(res['rest'])}, peak {fmt_mem(res['peak'])}, "
                      f"{AFTER_S:g} s after {fmt_mem(res['after'])}", flush=True)
    print()
    print(f"{'build':6}{'MiB':>5}{'median s':>10}{'marks (all runs)':>20}{'peak-rest RSS':>15}{'after-rest RSS':>16}")
    for (name, mib), runs in results.items():
        secs = [x["seconds"] for x in runs if x["seconds"] is not None]
        med = f"{statistics.median(secs):.1f}" if secs else "never"
        marks = ",".join(str(x["marks"]) for x in runs)
        over = max(x["peak"][0] - x["rest"][0] for x in runs)
        after = max(x["after"][0] - x["rest"][0] for x in runs)
        print(f"{name:6}{mib:>5}{med:>10}{marks:>20}{over:>15.0f}{after:>16.0f}")
    if os.environ.get("TILES30", "1") == "1":
        ten = flood.write_flood(os.path.join(cache, "zelkwall-flood-10.txt"), 10)
        print()
        for name, binary in builds():
            res = started(thirty_tiles, binary, ten)
            print(f"{name:5} 30 tiles x 10 MiB then exit: all ended after {res['seconds']:.1f} s, "
                  f"peak web RSS {res['peak']:.0f}, {AFTER_S:g} s later {fmt_mem(res['after'])}", flush=True)


if __name__ == "__main__":
    main()
