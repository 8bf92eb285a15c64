#!/usr/bin/env python3
"""Hostile clients against the hook endpoint of the real program (run inside an X server;
bench/hook_hostile.sh starts one).

Each program given on the command line (LABEL=PATH) starts in a private home with one shell
tile. After a quiet spell, three processes run at once against its hook port:
  - attackers: 500 clients trickling a header byte a second (reconnecting when dropped) and
    10,000 malformed requests (garbage, wrong methods, bad paths, invalid UTF-8, clients leaving
    mid-body, bodies nested 100,000 deep, heads of 8 KB lines up to 64 MiB, 50 MB bodies);
  - 1,000 valid posts to the tile's metrics route, one connection each, as the agent posts them;
  - a /ping every 50 ms, timed on its own process.
A valid post counts when it was answered 200 {"ok":true} and the page applied it: the page
writes "metrics <tile>: <label>" to the log for every numbers post it takes. The host's
resident memory is sampled throughout. Rounds alternate between the programs.
"""
import asyncio
import json
import os
import random
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from proc_util import private_env

ROUNDS = int(os.environ.get("ROUNDS", "1"))
SLOW_CLIENTS = int(os.environ.get("SLOW_CLIENTS", "500"))
MALFORMED = int(os.environ.get("MALFORMED", "10000"))
VALID = int(os.environ.get("VALID", "1000"))
QUIET_S = 3.0
ANSWER_LIMIT_S = 15.0
# Malformed requests not sent by then are left out (a server that holds every connection
# would otherwise keep the run going for hours); the table says how many went.
ATTACK_LIMIT_S = 90.0


def percentile(values, p):
    if not values:
        return float("nan")
    s = sorted(values)
    return s[min(len(s) - 1, int(p * (len(s) - 1) + 0.5))]


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


# ---- the ping sampler (its own process) -------------------------------------------------

def ping_once(port, limit):
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
            s.settimeout(limit)
            s.sendall(b"GET /ping HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            data = b""
            while b"\r\n\r\n" not in data or not data.endswith(b'{"ok":true}'):
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
            ok = data.startswith(b"HTTP/1.1 200") and data.endswith(b'{"ok":true}')
    except OSError:
        ok = False
    return (time.monotonic() - start) if ok else None


def run_pings(port, until_file, out):
    with open(out, "w") as f:
        while not os.path.exists(until_file):
            t0 = time.time()
            latency = ping_once(port, 5.0)
            f.write(json.dumps([t0, latency]) + "\n")
            f.flush()
            time.sleep(0.05)


# ---- the valid posts (their own process) ------------------------------------------------

def post(port, path, body, limit):
    request = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n").encode() + body
    start = time.monotonic()
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=limit) as s:
            s.settimeout(max(0.1, limit - (time.monotonic() - start)))
            s.sendall(request)
            data = b""
            while True:
                chunk = s.recv(4096)
                if not chunk:
                    break
                data += chunk
        ok = data.startswith(b"HTTP/1.1 200") and data.endswith(b'{"ok":true}')
    except OSError:
        ok = False
    return ok, time.monotonic() - start


def run_valid(port, tile, count, out):
    """One post every 20 ms, each on its own connection and thread, as independent hook
    commands post: a post that hangs does not hold back the next."""
    results = [None] * count

    def one(i):
        body = json.dumps({"metrics": [{"label": f"v{i}", "value": str(i)}]}).encode()
        results[i] = post(port, f"/metrics/{tile}", body, ANSWER_LIMIT_S)

    threads = []
    start = time.monotonic()
    for i in range(count):
        time.sleep(max(0.0, start + i * 0.02 - time.monotonic()))
        t = threading.Thread(target=one, args=(i,), daemon=True)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    with open(out, "w") as f:
        json.dump(results, f)


# ---- the attackers (their own process) --------------------------------------------------

async def slow_client(port, stop):
    while not stop.is_set():
        try:
            reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
        except (OSError, asyncio.TimeoutError):
            await asyncio.sleep(0.5)
            continue
        try:
            writer.write(b"POST /hook/x/Stop HTTP/1.1\r\n")
            for byte in b"X-Slow: " + b"a" * 10000:
                if stop.is_set():
                    break
                writer.write(bytes([byte]))
                await writer.drain()
                try:
                    # Dropped by the server: reconnect.
                    if await asyncio.wait_for(reader.read(1 << 16), 1.0) == b"":
                        break
                except asyncio.TimeoutError:
                    pass
        except OSError:
            pass
        finally:
            writer.close()


def malformed_kinds(count, seed=14):
    kinds = (["garbage"] * 25 + ["method"] * 15 + ["path"] * 15 + ["utf8"] * 15 + ["midbody"] * 15 + ["deep"] * 15)
    plan = [kinds[i % len(kinds)] for i in range(count - 40)] + ["huge_head"] * 20 + ["huge_body"] * 20
    random.Random(seed).shuffle(plan)
    return plan


async def one_malformed(port, tile, kind, rng):
    reader, writer = await asyncio.wait_for(asyncio.open_connection("127.0.0.1", port), 5)
    try:
        if kind == "garbage":
            writer.write(bytes(rng.getrandbits(8) for _ in range(rng.randint(1, 2000))) + b"\r\n\r\n")
        elif kind == "method":
            m = rng.choice(["TRACE", "BREW", "PATCH", "DELETE", "CONNECT", "PROPFIND", "get"])
            writer.write(f"{m} /hook/{tile}/Stop HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{{}}".encode())
        elif kind == "path":
            p = rng.choice([f"/unknown/{tile}", "/hook/not-a-tile/Stop", "/%ff%00/..", "////",
                            "/hook/\xff\xfe/x", "/" + "a/" * 3000, "*", "http://evil/hook/x"])
            writer.write(b"POST " + p.encode("latin-1") + b" HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}")
        elif kind == "utf8":
            body = b'{"title":"\xff\xfe\xc3(\xed\xa0\x80"}'
            writer.write(f"POST /hook/{tile}/Bench HTTP/1.1\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body)
        elif kind == "midbody":
            writer.write(f"POST /hook/{tile}/Bench HTTP/1.1\r\nContent-Length: 100000\r\n\r\n".encode() + b'{"a":' + b"1" * 500)
            await writer.drain()
            return
        elif kind == "deep":
            body = b"[" * 100000 + b"]" * 100000
            writer.write(f"POST /hook/{tile}/Bench HTTP/1.1\r\nContent-Length: {len(body)}\r\n\r\n".encode() + body)
        elif kind == "huge_head":
            writer.write(b"POST /hook/x/Stop HTTP/1.1\r\n")
            line = b"X-Flood: " + b"f" * 8000 + b"\r\n"
            for _ in range((64 << 20) // len(line)):
                writer.write(line)
                await asyncio.wait_for(writer.drain(), 5)
        elif kind == "huge_body":
            size = 50 * 1000 * 1000
            writer.write(f"POST /hook/{tile}/Bench HTTP/1.1\r\nContent-Length: {size}\r\n\r\n".encode())
            block = b"x" * (1 << 20)
            sent = 0
            while sent < size:
                piece = block[: min(len(block), size - sent)]
                writer.write(piece)
                await asyncio.wait_for(writer.drain(), 5)
                sent += len(piece)
        await writer.drain()
        await asyncio.wait_for(reader.read(1 << 16), 5)
    finally:
        writer.close()


async def run_attack(port, tile, out):
    stop = asyncio.Event()
    slow = [asyncio.create_task(slow_client(port, stop)) for _ in range(SLOW_CLIENTS)]
    await asyncio.sleep(2)  # the slow clients take their places first
    plan = malformed_kinds(MALFORMED)
    errors = {"sent": 0, "client_errors": 0}
    queue = list(enumerate(plan))

    deadline = time.monotonic() + ATTACK_LIMIT_S

    async def worker(w):
        rng = random.Random(w)
        while queue and time.monotonic() < deadline:
            _, kind = queue.pop()
            try:
                await one_malformed(port, tile, kind, rng)
            except (OSError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                errors["client_errors"] += 1
            errors["sent"] += 1

    await asyncio.gather(*(worker(w) for w in range(32)))
    stop.set()
    await asyncio.gather(*slow, return_exceptions=True)
    with open(out, "w") as f:
        json.dump(errors, f)


# ---- the orchestrator -----------------------------------------------------------------

def log_text(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def wait_for(check, limit, what, proc=None):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"the program ended while waiting for {what}")
        time.sleep(0.2)
    raise RuntimeError(f"timed out waiting for {what}")


def measure(label, program):
    root = tempfile.mkdtemp(prefix="zelk-hook-bench-")
    env = private_env(root)
    work = os.path.join(root, "work", "tile")
    os.makedirs(work)
    env["ZELKWALL_OPEN_SHELL"] = work
    data = os.path.join(env["XDG_CONFIG_HOME"], "zelkwall")
    log = os.path.join(data, "log.txt")
    proc = subprocess.Popen([program], env=env, cwd=env["TMPDIR"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    helpers = []
    try:
        port = int(wait_for(lambda: ([l.rsplit(" ", 1)[1] for l in log_text(log).splitlines()
                                      if " --- run start, hook port " in l] or [None])[0], 60, "the start line", proc))

        def tile_id():
            try:
                with open(os.path.join(data, "state.json")) as f:
                    tiles = json.load(f).get("openTiles", [])
                return tiles[0]["tileId"] if tiles else None
            except (OSError, ValueError, KeyError):
                return None

        tile = wait_for(tile_id, 60, "the saved shell tile", proc)
        wait_for(lambda: " tile open " in log_text(log) or " launch Zelkwall " in log_text(log), 60, "the page", proc)
        time.sleep(2)

        stop_pings = os.path.join(root, "stop-pings")
        me = os.path.abspath(__file__)
        pings = subprocess.Popen([sys.executable, me, "--ping", str(port), stop_pings, os.path.join(root, "pings")])
        helpers.append(pings)
        time.sleep(QUIET_S)
        rss_before = rss_kib(proc.pid)
        attack_start = time.time()
        attack = subprocess.Popen([sys.executable, me, "--attack", str(port), tile, os.path.join(root, "attack")])
        valid = subprocess.Popen([sys.executable, me, "--valid", str(port), tile, os.path.join(root, "valid")])
        helpers += [attack, valid]
        rss_peak = rss_before
        while attack.poll() is None or valid.poll() is None:
            rss_peak = max(rss_peak, rss_kib(proc.pid))
            time.sleep(0.1)
        attack_end = time.time()
        time.sleep(QUIET_S)
        open(stop_pings, "w").close()
        pings.wait(30)
        alive = proc.poll() is None

        with open(os.path.join(root, "valid")) as f:
            results = json.load(f)
        answered = [r for r in results if r and r[0]]
        # Each valid post that reached the page left its line in the log (the page may still be catching up).
        want = {f"metrics {tile[:8]}: v{i}" for i in range(len(results))}

        def applied():
            have = {l.split(" ", 2)[2] for l in log_text(log).splitlines() if " metrics " in l and len(l.split(" ", 2)) == 3}
            return want & have

        seen = set()
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and alive:
            seen = applied()
            if len(seen) == len(want):
                break
            time.sleep(0.5)
        with open(os.path.join(root, "attack")) as f:
            attack_counts = json.load(f)
        lat_quiet, lat_attack, failed = [], [], 0
        with open(os.path.join(root, "pings")) as f:
            for line in f:
                t, latency = json.loads(line)
                if latency is None:
                    failed += 1
                    latency = 5.0
                (lat_attack if attack_start <= t <= attack_end else lat_quiet).append(latency * 1000)
        shot = os.path.join(os.environ.get("SHOTS", tempfile.gettempdir()), f"hook_hostile_{label}.png")
        subprocess.run(["import", "-window", "root", shot], stderr=subprocess.DEVNULL, timeout=30)
        return {
            "label": label,
            "alive": alive and proc.poll() is None,
            "attack_s": attack_end - attack_start,
            "malformed_sent": attack_counts["sent"],
            "ping_quiet_p99": percentile(lat_quiet, 0.99),
            "ping_attack_p50": percentile(lat_attack, 0.50),
            "ping_attack_p99": percentile(lat_attack, 0.99),
            "ping_attack_max": max(lat_attack) if lat_attack else float("nan"),
            "ping_failed": failed,
            "pings": len(lat_quiet) + len(lat_attack),
            "valid_answered": len(answered),
            "valid_answer_p99": percentile([r[1] * 1000 for r in answered], 0.99),
            "valid_on_page": len(seen),
            "valid_lost": len(results) - len({i for i, r in enumerate(results) if r and r[0]} &
                                             {int(s.rsplit("v", 1)[1]) for s in seen}),
            "rss_before_mib": rss_before / 1024,
            "rss_growth_mib": (rss_peak - rss_before) / 1024,
            "screenshot": shot,
        }
    finally:
        for h in helpers:
            if h.poll() is None:
                h.kill()
                h.wait()
        proc.kill()
        proc.wait()
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "--ping":
        return run_pings(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    if len(sys.argv) >= 2 and sys.argv[1] == "--valid":
        return run_valid(int(sys.argv[2]), sys.argv[3], VALID, sys.argv[4])
    if len(sys.argv) >= 2 and sys.argv[1] == "--attack":
        return asyncio.run(run_attack(int(sys.argv[2]), sys.argv[3], sys.argv[4]))
    programs = [a.split("=", 1) for a in sys.argv[1:]]
    rows = []
    for r in range(ROUNDS):
        for label, program in programs:
            print(f"round {r + 1}: {label} ...", flush=True)
            try:
                rows.append(measure(label, program))
            except RuntimeError as e:
                rows.append({"label": label, "error": str(e)})
            print("  " + json.dumps(rows[-1]), flush=True)
    print()
    print(f"{SLOW_CLIENTS} slow clients, {MALFORMED} malformed requests and {VALID} valid posts at once")
    cols = [("alive", "alive"), ("attack_s", "attack s"), ("ping_quiet_p99", "ping p99 quiet ms"),
            ("ping_attack_p99", "ping p99 attack ms"), ("ping_attack_max", "ping max ms"), ("ping_failed", "pings failed"),
            ("valid_answered", "answered"), ("valid_on_page", "on page"), ("valid_lost", "lost"),
            ("rss_growth_mib", "RSS growth MiB")]
    print(f"{'':10}" + "".join(f"{h:>20}" for _, h in cols))
    for row in rows:
        if "error" in row:
            print(f"{row['label']:10}  {row['error']}")
            continue
        cells = []
        for key, _ in cols:
            v = row[key]
            cells.append(f"{v:>20.1f}" if isinstance(v, float) else f"{str(v):>20}")
        print(f"{row['label']:10}" + "".join(cells))


if __name__ == "__main__":
    main()
