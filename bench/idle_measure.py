#!/usr/bin/env python3
"""Wake-ups and CPU of an idle wall, read from /proc, against a bare WebKitGTK page in the same run.

Run inside an X server (bench/idle.sh starts one and builds the bare page). The bare page is
measured first, then build/zelkwall with TILES (16) idle shell tiles in a private home:
with a terminal holding the keyboard focus, with the focus on the header (a click on the
tab strip), and with the window unmapped (as minimized; Xvfb has no window manager).
A wake-up is a context switch of any thread of the program's own processes (host, web
process, network process; the shells are not counted), summed over a window of WINDOW_S
(30) seconds; CPU is user and system time over the same window. TOP=N also lists the N
threads that woke most. READY=1 puts a stand-in of the agent on PATH that reports itself
signed in, as on a machine where the agent is set up (the setup probe then stops); without
it the wall probes for the agent every 3 s while it is shown."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from proc_util import descendants, kill_tree, name_of, private_env, read_text

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ZELKWALL = os.environ.get("ZELKWALL") or os.path.join(ROOT, "build", "zelkwall")
TOOLS = sys.argv[1] if len(sys.argv) > 1 else "/tmp"
BARE = os.path.join(TOOLS, "bare_page")
TILES = int(os.environ.get("TILES", "16"))
WINDOW_S = float(os.environ.get("WINDOW_S", "30"))
SETTLE_S = float(os.environ.get("SETTLE_S", "20"))
TOP = int(os.environ.get("TOP", "0"))
TICK = os.sysconf("SC_CLK_TCK")


def own_processes(pid):
    """The program and the web engine's processes it started, by role."""
    out = {"host": [pid], "web": [], "network": []}
    for p in descendants(pid):
        n = name_of(p)
        if n.startswith("WebKitWebProces"):
            out["web"].append(p)
        elif n.startswith("WebKitNetworkPr"):
            out["network"].append(p)
    return out


def threads(pid):
    """{(pid, tid): (name, switches, cpu ticks)} for every thread of the process."""
    out = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return out
    for tid in tids:
        base = f"/proc/{pid}/task/{tid}"
        status = read_text(f"{base}/status")
        stat = read_text(f"{base}/stat")
        if not status or not stat:
            continue
        switches = 0
        for line in status.splitlines():
            if line.startswith(("voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:")):
                switches += int(line.split()[1])
        fields = stat[stat.rfind(")") + 2:].split()
        ticks = int(fields[11]) + int(fields[12])
        out[(pid, tid)] = (read_text(f"{base}/comm").strip(), switches, ticks)
    return out


def sample(groups):
    return {role: {k: v for p in pids for k, v in threads(p).items()} for role, pids in groups.items()}


def measure(groups, label):
    """Per role: wake-ups a second and % of one core over the window."""
    first = sample(groups)
    start = time.monotonic()
    time.sleep(WINDOW_S)
    last = sample(groups)
    span = time.monotonic() - start
    result, busiest = {}, []
    for role in groups:
        wakes = ticks = 0
        for key, (name, sw, tk) in last[role].items():
            _, sw0, tk0 = first[role].get(key, (name, 0, 0))
            wakes += sw - sw0
            ticks += tk - tk0
            busiest.append((sw - sw0, role, name))
        result[role] = (wakes / span, 100.0 * ticks / TICK / span)
    total = (sum(w for w, _ in result.values()), sum(c for _, c in result.values()))
    parts = "  ".join(f"{r} {w:6.1f}/s {c:5.2f}%" for r, (w, c) in result.items())
    print(f"{label:28} total {total[0]:6.1f} wake-ups/s {total[1]:5.2f}% of a core   ({parts})", flush=True)
    if TOP:
        busiest.sort(reverse=True)
        for n, role, name in busiest[:TOP]:
            print(f"{'':32}{n / span:6.1f}/s  {role:8} {name}")
    return total


def window_of(pid, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], capture_output=True, text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(0.2)
    raise RuntimeError("the program never showed a window")


def bare_page(root):
    env = private_env(root)
    proc = subprocess.Popen([BARE], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        if proc.stdout.readline().strip() != "loaded":
            raise RuntimeError("the bare page did not load")
        time.sleep(SETTLE_S)
        return measure(own_processes(proc.pid), "bare WebKitGTK page")
    finally:
        kill_tree(proc)


def wall(root):
    env = private_env(root)
    folders = []
    for i in range(TILES):
        path = os.path.join(root, "work", f"p{i:02d}")
        os.makedirs(path)
        folders.append(path)
    env["ZELKWALL_OPEN_SHELL"] = ",".join(folders)
    if os.environ.get("READY"):
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir)
        with open(os.path.join(bin_dir, "claude"), "w") as f:
            f.write("#!/bin/sh\ncase \"$1\" in\n  --help) echo '--name --settings --resume --permission-mode --model' ;;\n"
                    "  auth) echo '{\"loggedIn\":true,\"email\":\"user@example.com\"}' ;;\nesac\n")
        os.chmod(os.path.join(bin_dir, "claude"), 0o755)
        env["PATH"] = bin_dir + os.pathsep + env["PATH"]
    log = os.path.join(env["XDG_CONFIG_HOME"], "zelkwall", "log.txt")
    proc = subprocess.Popen([ZELKWALL], env=env, cwd=env["TMPDIR"], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 120
        while read_text(log).count(" tile open ") < TILES:
            if time.monotonic() > deadline or proc.poll() is not None:
                raise RuntimeError(f"the wall never opened {TILES} tiles:\n{read_text(log)}")
            time.sleep(0.2)
        win = window_of(proc.pid)
        time.sleep(SETTLE_S)
        groups = own_processes(proc.pid)
        out = {}
        # The last tile opened holds the focus; click into a terminal to be sure.
        subprocess.run(["xdotool", "mousemove", "--window", win, "200", "200", "click", "1"], check=True)
        subprocess.run(["xdotool", "mousemove", "--window", win, "1430", "890"], check=True)
        time.sleep(2)
        out["focused"] = measure(groups, f"wall, {TILES} tiles, terminal focused")
        # The tab strip: not focusable, so the terminal loses the focus.
        subprocess.run(["xdotool", "mousemove", "--window", win, "700", "14", "click", "1"], check=True)
        subprocess.run(["xdotool", "mousemove", "--window", win, "1430", "890"], check=True)
        time.sleep(2)
        out["header"] = measure(groups, f"wall, {TILES} tiles, header focused")
        subprocess.run(["xdotool", "windowunmap", "--sync", win], check=True)
        time.sleep(2)
        out["minimized"] = measure(groups, f"wall, {TILES} tiles, unmapped")
        return out
    finally:
        kill_tree(proc)


def main():
    if not os.access(ZELKWALL, os.X_OK):
        sys.exit(f"no {ZELKWALL}: build first")
    root = tempfile.mkdtemp(prefix="zk-idle-")
    try:
        base = bare_page(os.path.join(root, "bare"))
        walls = wall(os.path.join(root, "wall"))
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"\ngoal: at most 5 wake-ups/s and the bare page's CPU + 0.1% ({base[1] + 0.1:.2f}%)")
    for mode, (w, c) in walls.items():
        verdict = "met" if w <= 5 and c <= base[1] + 0.1 else "not met"
        print(f"  {mode:10} {w:6.1f}/s {c:5.2f}%   {verdict}")


if __name__ == "__main__":
    main()
