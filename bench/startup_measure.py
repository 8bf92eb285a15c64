#!/usr/bin/env python3
"""Start-up of build/zelkwall against a bare GTK + WebKitGTK window, and memory at rest.

Run inside an X server (bench/startup.sh starts one). For each round both programs start
from exec; zelkwall counts until its page logs the launch line, the yardstick until its
one-line page has loaded, each start in a fresh throwaway home. For zelkwall it also reads
the screen: from exec until the header bar's "New tile" button is drawn (a first start has
the light look). Prints the medians, their ratio and the resident memory of the host and
its web processes a few seconds after start.
ZELKWALL=path times another build; ALSO=path times a second one in the same rounds."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from proc_util import descendants, kill_tree, name_of, private_env

ROUNDS = int(os.environ.get("ROUNDS", "9"))
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZELKWALL = os.environ.get("ZELKWALL") or os.path.join(ROOT, "build", "zelkwall")
BASELINE = sys.argv[1]
XPROBE = sys.argv[2]
# The "New tile" button of the header bar (the window sits at the root's origin) and its colour.
BUTTON = ("1285", "12", "10", "6")
BUTTON_COLOR = "14161a"


def rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def time_zelkwall(env, log, memory=None, program=ZELKWALL, screen=None):
    if os.path.exists(log):
        os.remove(log)
    watch = subprocess.Popen([XPROBE, "none", *BUTTON, "color", BUTTON_COLOR, "5000"], stdout=subprocess.PIPE,
                             text=True, env=dict(os.environ, XPROBE_ABSOLUTE="1"))
    time.sleep(0.05)  # its first grab is taken
    start = time.monotonic()
    proc = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        while True:
            if time.monotonic() - start > 60 or proc.poll() is not None:
                err = proc.stderr.read().decode(errors="replace") if proc.poll() is not None else ""
                raise RuntimeError("zelkwall never logged its launch line " + err.strip())
            try:
                with open(log) as f:
                    if " launch Zelkwall " in f.read():
                        break
            except OSError:
                pass
            time.sleep(0.002)
        elapsed = time.monotonic() - start
        seen = watch.communicate(timeout=30)[0].strip()
        if screen is not None and seen not in ("", "timeout"):
            screen.append(float(seen) / 1000 - start)
        if memory is not None:
            time.sleep(5)
            memory.append([("zelkwall (host)", rss_mib(proc.pid))] +
                          [(name_of(p), rss_mib(p)) for p in descendants(proc.pid)])
        return elapsed
    finally:
        if watch.poll() is None:
            watch.kill()
            watch.wait()
        kill_tree(proc)


def time_baseline(env, memory=None):
    start = time.monotonic()
    proc = subprocess.Popen([BASELINE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        line = proc.stdout.readline()
        if line.strip() != "loaded":
            raise RuntimeError("the yardstick did not load")
        elapsed = time.monotonic() - start
        if memory is not None:
            time.sleep(5)
            memory.append([("yardstick (host)", rss_mib(proc.pid))] +
                          [(name_of(p), rss_mib(p)) for p in descendants(proc.pid)])
        return elapsed
    finally:
        kill_tree(proc)


def fresh_env(roots):
    root = tempfile.mkdtemp(prefix="zk-bench-")
    roots.append(root)
    env = private_env(root)
    return env, os.path.join(env["XDG_CONFIG_HOME"], "zelkwall", "log.txt")


def main():
    # ALSO=path times a second build of the program in the same rounds (a before and after).
    builds = [ZELKWALL] + ([os.environ["ALSO"]] if os.environ.get("ALSO") else [])
    roots = []
    try:
        env, log = fresh_env(roots)
        for b in builds:
            time_zelkwall(env, log, program=b)  # warm-up: the system's caches
        time_baseline(env)
        ours = {b: [] for b in builds}
        drawn = {b: [] for b in builds}
        theirs = []
        # Every round starts in a fresh throwaway home: first-run files and all.
        for _ in range(ROUNDS):
            for b in builds:
                env, log = fresh_env(roots)
                ours[b].append(time_zelkwall(env, log, program=b, screen=drawn[b]))
            env, _ = fresh_env(roots)
            theirs.append(time_baseline(env))
        z_mem, b_mem = [], []
        env, log = fresh_env(roots)
        time_zelkwall(env, log, z_mem)
        time_baseline(env, b_mem)
        mb = statistics.median(theirs)
        print(f"rounds: {ROUNDS}, each start in a fresh home")
        for b in builds:
            mz = statistics.median(ours[b])
            print(f"{b}, exec to the page's launch line: median {mz * 1000:.0f} ms "
                  f"(min {min(ours[b]) * 1000:.0f}, max {max(ours[b]) * 1000:.0f}), ratio to the yardstick {mz / mb:.2f}")
            if drawn[b]:
                print(f"{b}, exec to the header bar on screen: median {statistics.median(drawn[b]) * 1000:.0f} ms "
                      f"(min {min(drawn[b]) * 1000:.0f}, max {max(drawn[b]) * 1000:.0f}; seen in {len(drawn[b])} of {ROUNDS})")
            else:
                print(f"{b}: the header bar's button was never seen in its colour {BUTTON_COLOR}")
        print(f"yardstick, exec to its one-line page loaded: median {mb * 1000:.0f} ms "
              f"(min {min(theirs) * 1000:.0f}, max {max(theirs) * 1000:.0f})")
        for title, rows in (("zelkwall", z_mem[0]), ("yardstick", b_mem[0])):
            print(f"resident memory at rest, {title}: " + ", ".join(f"{n} {m:.0f} MiB" for n, m in rows))
    finally:
        for root in roots:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
