#!/usr/bin/env python3
"""Start-up of build/zelkwall against a bare GTK + WebKitGTK window, and memory at rest.

Run inside an X server (bench/startup.sh starts one). For each round both programs start
from exec; zelkwall counts until its page logs the launch line, the yardstick until its
one-line page has loaded. Prints the medians, their ratio and the resident memory of the
host and its web processes a few seconds after start."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from proc_util import descendants, name_of, private_env

ROUNDS = int(os.environ.get("ROUNDS", "9"))
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZELKWALL = os.environ.get("ZELKWALL") or os.path.join(ROOT, "build", "zelkwall")
BASELINE = sys.argv[1]


def rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def stop(proc):
    for p in descendants(proc.pid):
        try:
            os.kill(p, 9)
        except OSError:
            pass
    proc.kill()
    proc.wait()


def time_zelkwall(env, log, memory=None):
    if os.path.exists(log):
        os.remove(log)
    start = time.monotonic()
    proc = subprocess.Popen([ZELKWALL], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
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
        if memory is not None:
            time.sleep(5)
            memory.append([("zelkwall (host)", rss_mib(proc.pid))] +
                          [(name_of(p), rss_mib(p)) for p in descendants(proc.pid)])
        return elapsed
    finally:
        stop(proc)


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
        stop(proc)


def main():
    root = tempfile.mkdtemp(prefix="zk-bench-")
    try:
        env = private_env(root)
        log = os.path.join(env["XDG_CONFIG_HOME"], "zelkwall", "log.txt")
        time_zelkwall(env, log)  # warm-up: first-run files, caches
        time_baseline(env)
        ours, theirs = [], []
        for _ in range(ROUNDS):
            ours.append(time_zelkwall(env, log))
            theirs.append(time_baseline(env))
        z_mem, b_mem = [], []
        time_zelkwall(env, log, z_mem)
        time_baseline(env, b_mem)
        mz, mb = statistics.median(ours), statistics.median(theirs)
        print(f"rounds: {ROUNDS}")
        print(f"zelkwall, exec to the page's launch line: median {mz * 1000:.0f} ms "
              f"(min {min(ours) * 1000:.0f}, max {max(ours) * 1000:.0f})")
        print(f"yardstick, exec to its one-line page loaded: median {mb * 1000:.0f} ms "
              f"(min {min(theirs) * 1000:.0f}, max {max(theirs) * 1000:.0f})")
        print(f"ratio: {mz / mb:.2f}")
        for title, rows in (("zelkwall", z_mem[0]), ("yardstick", b_mem[0])):
            print(f"resident memory at rest, {title}: " + ", ".join(f"{n} {m:.0f} MiB" for n, m in rows))
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
