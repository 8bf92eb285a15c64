#!/usr/bin/env python3
"""Memory of the real program with an empty wall and with sixteen shell tiles on one tab;
or, with the argument "long", the web process's memory over a long run of output.

Run inside an X server (bench/wall.sh starts one). Each start has a private home; the
tiles come from ZELKWALL_OPEN_SHELL. Once every tile has started and the wall has been
quiet for a while, prints resident and proportional memory of the host (the UI process),
its web view process and the other processes it started (network process, shells).

long: TILES (12) shell tiles on two tabs, each printing three coloured lines and a status
line every half second after filling its scrollback (bench/wall_output.py), for RUN_S
(600) seconds, while LOAD (0) busy loops keep the machine busy; then REST_S (60) seconds
at rest. Samples the web process's PSS every SAMPLE_S (10) seconds and prints its growth
an hour after the first minute and where it rests against the first minute; the same for
its anonymous part, which other processes mapping the same libraries leave alone.
ZELKWALL=path runs another build."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import uuid

from proc_util import descendants, kill_tree, name_of, private_env, read_text

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZELKWALL = os.environ.get("ZELKWALL") or os.path.join(ROOT, "build", "zelkwall")
TILES = int(os.environ.get("TILES", "16"))
SETTLE_S = float(os.environ.get("SETTLE_S", "8"))


def rollup_kib(pid, *names):
    """The named fields of the process's smaps_rollup, in KiB (0 for a process gone)."""
    found = dict.fromkeys(names, 0)
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                name, _, rest = line.partition(":")
                if name in found:
                    found[name] = int(rest.split()[0])
    except OSError:
        pass
    return tuple(found[n] for n in names)


def memory_kib(pid):
    """(Rss, Pss) in KiB."""
    return rollup_kib(pid, "Rss", "Pss")


def pss_kib(pid):
    """(Pss, Pss_Anon) in KiB: the anonymous part is the process's own memory, where the
    shared libraries' share moves with every other process that maps them."""
    return rollup_kib(pid, "Pss", "Pss_Anon")


def growth(samples, run_s, rest, label):
    """The least-squares slope of the samples after the first minute (the collector's cycles
    make single samples swing by tens of megabytes), and where the last one rests."""
    first = min(samples, key=lambda s: abs(s[0] - 60))
    during = [s for s in samples if first[0] <= s[0] <= run_s]
    n = len(during)
    mx = sum(s[0] for s in during) / n
    my = sum(s[1] for s in during) / n
    var = sum((s[0] - mx) ** 2 for s in during)
    rate = sum((s[0] - mx) * (s[1] - my) for s in during) / var * 3600 if var > 0 else 0.0
    end = samples[-1][1]
    print(f"{label}: after the first minute {first[1]:.1f} MiB; at the end of the output {during[-1][1]:.1f} MiB, "
          f"peak {max(s[1] for s in during):.1f} MiB, growing {rate:+.0f} MiB an hour; "
          f"after {rest:g} s at rest {end:.1f} MiB ({end - first[1]:+.1f} MiB against the first minute)")


def measure(tiles):
    root = tempfile.mkdtemp(prefix="zelk-wall-bench-")
    try:
        env = private_env(root)
        folders = []
        for i in range(tiles):
            path = os.path.join(root, "work", f"p{i:02d}")
            os.makedirs(path)
            folders.append(path)
        if folders:
            env["ZELKWALL_OPEN_SHELL"] = ",".join(folders)
        log = os.path.join(env["XDG_CONFIG_HOME"], "zelkwall", "log.txt")
        proc = subprocess.Popen([ZELKWALL], env=env, cwd=env["TMPDIR"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 90
            while True:
                text = read_text(log)
                if " launch Zelkwall " in text and text.count(" tile open ") >= tiles:
                    break
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise RuntimeError(f"the wall never opened {tiles} tiles:\n{text}")
                time.sleep(0.2)
            time.sleep(SETTLE_S)
            groups = {"host": [proc.pid], "web view": [], "network": [], "shells": [], "other": []}
            for p in descendants(proc.pid):
                n = name_of(p)
                if n.startswith("WebKitWebProces"):
                    groups["web view"].append(p)
                elif n.startswith("WebKitNetworkPr"):
                    groups["network"].append(p)
                elif n in ("bash", "zsh", "sh"):
                    groups["shells"].append(p)
                else:
                    groups["other"].append(p)
            out = {}
            for g, pids in groups.items():
                rss = pss = 0
                for p in pids:
                    r, s = memory_kib(p)
                    rss += r
                    pss += s
                out[g] = (len(pids), rss / 1024, pss / 1024)
            return out
        finally:
            kill_tree(proc)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def web_process(pid):
    for p in descendants(pid):
        if name_of(p).startswith("WebKitWebProces"):
            return p
    return None


def long_run():
    tiles = int(os.environ.get("TILES", "12"))
    run_s = float(os.environ.get("RUN_S", "600"))
    rest_s = float(os.environ.get("REST_S", "60"))
    sample_s = float(os.environ.get("SAMPLE_S", "10"))
    load = int(os.environ.get("LOAD", "0"))
    root = tempfile.mkdtemp(prefix="zelk-wall-long-")
    busy = []
    try:
        env = private_env(root)
        stop = os.path.join(root, "stop")
        with open(os.path.join(env["HOME"], ".bashrc"), "w") as f:
            f.write(f"exec python3 {os.path.join(ROOT, 'bench', 'wall_output.py')} {stop}\n")
        open_tiles = []
        for i in range(tiles):
            path = os.path.join(root, "work", f"p{i:02d}")
            os.makedirs(path)
            open_tiles.append({"tileId": str(uuid.uuid4()), "cwd": path, "name": f"p{i:02d}", "isShell": True,
                               "sessionId": None, "wall": "" if i < (tiles + 1) // 2 else "Two", "order": i,
                               "title": f"p{i:02d}", "userNamed": False, "lastPrompt": None})
        data = os.path.join(env["XDG_CONFIG_HOME"], "zelkwall")
        os.makedirs(data, mode=0o700)
        with open(os.path.join(data, "state.json"), "w") as f:
            json.dump({"walls": ["Two"], "currentWall": "", "openTiles": open_tiles, "onboarded": True,
                       "openAtLogin": False}, f)
        log = os.path.join(data, "log.txt")
        proc = subprocess.Popen([ZELKWALL], env=env, cwd=env["TMPDIR"], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            while read_text(log).count(" tile open ") < tiles:
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise RuntimeError(f"the wall never opened {tiles} tiles:\n{read_text(log)}")
                time.sleep(0.2)
            web = web_process(proc.pid)
            busy = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(load)]
            start = time.monotonic()
            samples = []
            print(f"{tiles} tiles on two tabs, output for {run_s:g} s, {load} busy loops; web process PSS "
                  f"and its anonymous part (MiB):", flush=True)
            resting = False
            while True:
                t = time.monotonic() - start
                if not resting and t >= run_s:
                    open(stop, "w").close()
                    for b in busy:
                        b.kill()
                    resting = True
                if t >= run_s + rest_s:
                    break
                pss, anon = (v / 1024 for v in pss_kib(web))
                samples.append((t, pss, anon))
                print(f"  {t:6.0f} s {pss:8.1f} {anon:8.1f}{'   (at rest)' if resting else ''}", flush=True)
                time.sleep(sample_s)
            pss, anon = (v / 1024 for v in pss_kib(web))
            samples.append((time.monotonic() - start, pss, anon))
            growth([(s[0], s[1]) for s in samples], run_s, rest_s, "PSS")
            growth([(s[0], s[2]) for s in samples], run_s, rest_s, "anonymous")
        finally:
            for b in busy:
                b.kill()
            kill_tree(proc)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    if not os.access(ZELKWALL, os.X_OK):
        sys.exit(f"no {ZELKWALL}: build first")
    if sys.argv[1:] == ["long"]:
        long_run()
        return
    results = {0: measure(0), TILES: measure(TILES)}
    print(f"memory after {SETTLE_S:g} s at rest (MiB; RSS counts shared pages in every process, PSS shares them out)")
    print(f"{'':12}{'empty wall':>24}{f'{TILES} shell tiles':>24}{'per tile (PSS)':>18}")
    for g in ["host", "web view", "network", "shells", "other"]:
        (n0, r0, p0), (n1, r1, p1) = results[0][g], results[TILES][g]
        per = (p1 - p0) / TILES
        print(f"{g:12}{f'{n0} proc {r0:6.1f} / {p0:6.1f}':>24}{f'{n1} proc {r1:6.1f} / {p1:6.1f}':>24}{per:>17.2f}")
    total0 = sum(v[2] for v in results[0].values())
    total1 = sum(v[2] for v in results[TILES].values())
    print(f"{'total PSS':12}{total0:>24.1f}{total1:>24.1f}{(total1 - total0) / TILES:>17.2f}")


if __name__ == "__main__":
    main()
