"""A flood of terminal output whose arrival on screen can be checked, and the screen and
memory readings that check it: shared by the end-to-end tests and the benchmarks that
drive the real program under Xvfb.

The flood is mixed text with colour sequences (256-colour, truecolor, bold) scrolling in a
region below the first MARK_ROWS rows; spread evenly through it, MARK_COUNT marks each
paint one cell of those fixed rows with a solid green background (a cell apart, so every
mark is a block of its own on screen), and the last bytes paint the end mark (magenta)
beside them. So the screen shows every mark exactly when every part of the flood got
there. The text's colours keep red and green low enough never to look like a mark."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "bench"))
from proc_util import descendants, name_of, private_env  # noqa: E402
from wall_memory import memory_kib  # noqa: E402

MARK_ROWS = 10          # rows 1..10 stay put; the text scrolls below them
MARKS_PER_ROW = 30      # marks at columns 1, 3, ..., 59 of rows 1, 3, 5, 7, 9
MARK_COUNT = 5 * MARKS_PER_ROW
MARK = (0, 250, 0)
END = (250, 0, 250)
ECHO = (0, 250, 250)     # what a typing test prints in another tile

ESC = "\x1b"


def until(check, seconds, step=0.2):
    """The first true value of check() within seconds (its last value otherwise)."""
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    return check()

def _block(rgb):
    return f"{ESC}[48;2;{rgb[0]};{rgb[1]};{rgb[2]}m {ESC}[0m"


def mark_at(k):
    row = 1 + 2 * (k // MARKS_PER_ROW)
    col = 1 + 2 * (k % MARKS_PER_ROW)
    return f"{ESC}7{ESC}[{row};{col}H{_block(MARK)}{ESC}8"


def pattern():
    """About 1 MiB of text like a busy session's."""
    words = ["build", "src/main.ts", "ok", "warning:", "error", "test", "passed", "12.5ms", "\u2713",
             "\u2500\u2500\u2500", "caf\u00e9", "\u65e5\u672c"]
    # Colour cube entries with red at most level 3 and green at most level 2.
    cube = [16 + 36 * r + 6 * g + b for r in range(4) for g in range(3) for b in range(6)]
    out = []
    size = 0
    i = 0
    while size < 1 << 20:
        w = words[i % len(words)]
        if i % 7 == 0:
            piece = f"{ESC}[38;5;{cube[i % len(cube)]}m{w}{ESC}[0m "
        elif i % 11 == 0:
            piece = f"{ESC}[1;38;2;{i % 200};{(i * 7) % 150};{(i * 13) % 255}m{w}{ESC}[22;39m "
        elif i % 13 == 0:
            piece = f"{ESC}[1m{w}{ESC}[22m "
        else:
            piece = w + " "
        if i % 12 == 11:
            piece += "\r\n"
        out.append(piece)
        size += len(piece.encode())
        i += 1
    return "".join(out).encode()


def write_flood(path, mib, region=True):
    """Writes a flood of `mib` MiB to `path` (once; kept when it is there already). Without
    `region` the text scrolls the whole screen, as a plain `cat` of a log does: then only
    the end mark is painted, at the top right once the text is all out."""
    if os.path.exists(path) and os.path.getsize(path) >= 0.9 * (mib << 20):
        return path
    block = pattern()
    blocks = max(1, (mib << 20) // len(block))
    end_col = 2 * MARKS_PER_ROW + 3
    tmp = path + ".part"
    with open(tmp, "wb") as f:
        if not region:
            for _ in range(blocks):
                f.write(block)
            f.write(f"{ESC}7{ESC}[1;{end_col}H{_block(END)}{ESC}8".encode())
            os.replace(tmp, path)
            return path
        # A clear screen, the scroll region below the mark rows, the cursor into it.
        f.write(f"{ESC}[2J{ESC}[{MARK_ROWS + 1}r{ESC}[{MARK_ROWS + 1};1H".encode())
        for k in range(MARK_COUNT):
            lo = k * blocks // MARK_COUNT
            hi = (k + 1) * blocks // MARK_COUNT
            for _ in range(lo, hi):
                f.write(block)
            f.write(mark_at(k).encode())
        # The end mark; then the whole screen scrolls again, the cursor goes under the mark
        # rows and the rest of the screen is cleared, so the prompt scrolls no mark away.
        f.write(f"{ESC}7{ESC}[1;{end_col}H{_block(END)}{ESC}8{ESC}[r{ESC}[{MARK_ROWS + 1};1H{ESC}[J".encode())
    os.replace(tmp, path)
    return path


def echo_command():
    """A command line that prints one cyan block: typed into a shell, its output is on
    screen only once the keys went through and the echo came back."""
    r, g, b = ECHO
    return f"printf '\\033[48;2;{r};{g};{b}m \\033[0m\\n'"


# ---- the screen


def grab(window="root"):
    """The window's pixels: (width, height, bytes RGB)."""
    out = subprocess.run(["import", "-window", str(window), "-depth", "8", "ppm:-"], capture_output=True,
                         check=True).stdout
    # P6\n<w> <h>\n255\n
    parts = out.split(b"\n", 3)
    w, h = (int(x) for x in parts[1].split())
    return w, h, parts[3]


def _pixels(rgb):
    """A pattern of one pixel like `rgb`: channels at 200 or more stay at 200 or more, the
    others at 80 or less."""
    one = b"".join(b"[\\xc8-\\xff]" if c >= 200 else b"[\\x00-\\x50]" for c in rgb)
    return re.compile(b"(?=" + one + b")", re.S)  # a look-ahead: overlapping matches count too


def blocks(shot, rgb, box=None):
    """The solid blocks of colour `rgb` on screen (each at least 3x6 pixels and filled):
    a list of (x, y, w, h)."""
    w, h, data = shot
    x0, y0, x1, y1 = box or (0, 0, w, h)
    runs = {}  # row -> list of (start, end)
    pixel = _pixels(rgb)
    for y in range(y0, y1):
        row = data[3 * (y * w + x0):3 * (y * w + x1)]
        xs = [m.start() // 3 for m in pixel.finditer(row) if m.start() % 3 == 0]
        line = []
        for x in xs:
            if line and line[-1][1] == x + x0:
                line[-1] = (line[-1][0], x + x0 + 1)
            else:
                line.append((x + x0, x + x0 + 1))
        if line:
            runs[y] = line
    # Join runs that overlap on neighbouring rows.
    parent = {}

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    for y, line in runs.items():
        for r in line:
            parent[(y, r)] = (y, r)
            for q in runs.get(y - 1, []):
                if q[0] < r[1] and r[0] < q[1]:
                    parent[find((y, r))] = find((y - 1, q))
    groups = {}
    for key in parent:
        groups.setdefault(find(key), []).append(key)
    out = []
    for members in groups.values():
        xs0 = min(r[0] for _, r in members)
        xs1 = max(r[1] for _, r in members)
        ys = [y for y, _ in members]
        bw, bh = xs1 - xs0, max(ys) - min(ys) + 1
        filled = sum(r[1] - r[0] for _, r in members)
        if bw >= 3 and bh >= 6 and filled >= 0.85 * bw * bh:
            out.append((xs0, min(ys), bw, bh))
    return sorted(out, key=lambda b: (b[1], b[0]))


def count_marks(shot, box=None):
    """(marks on screen, end mark on screen)."""
    return len(blocks(shot, MARK, box)), len(blocks(shot, END, box)) > 0


# ---- processes and memory


def web_process(pid):
    for p in descendants(pid):
        if name_of(p).startswith("WebKitWebProces"):
            return p
    return None


def memory_mib(pid):
    """(RSS, PSS) in MiB."""
    rss, pss = memory_kib(pid)
    return rss / 1024, pss / 1024


# ---- the real program


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


def _log(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


class Wall:
    """The real program on a private home under `root`, with `tiles` shell tiles side by side
    in the folders work/t0, work/t1, ... Use as a context manager; it ends the program and
    everything it started."""

    def __init__(self, binary, root, tiles=1, timeout=90):
        self.env = private_env(root)
        self.folders = []
        for i in range(tiles):
            path = os.path.join(root, "work", f"t{i}")
            os.makedirs(path, exist_ok=True)
            self.folders.append(path)
        self.env["ZELKWALL_OPEN_SHELL"] = ",".join(self.folders)
        self.log_path = os.path.join(self.env["XDG_CONFIG_HOME"], "zelkwall", "log.txt")
        self.tiles = tiles
        self.stderr_path = os.path.join(root, "stderr.txt")
        with open(self.stderr_path, "w") as err:
            self.proc = subprocess.Popen([os.path.abspath(binary)], env=self.env, cwd=self.env["TMPDIR"],
                                         stdout=subprocess.DEVNULL, stderr=err)
        deadline = time.monotonic() + timeout
        while True:
            text = self.log()
            if " launch Zelkwall " in text and text.count(" tile open ") >= tiles:
                break
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.close()
                raise RuntimeError(f"the wall never opened {tiles} tiles:\n{text}{_log(self.stderr_path)}")
            time.sleep(0.2)
        ids = xdotool("search", "--onlyvisible", "--name", "^Zelkwall").split()
        self.window = ids[0] if ids else "root"
        self.web = web_process(self.proc.pid)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        for p in descendants(self.proc.pid):
            try:
                os.kill(p, 9)
            except OSError:
                pass
        self.proc.kill()
        self.proc.wait()

    def log(self):
        return _log(self.log_path)

    def box(self, i):
        """Tile i's part of the window (the tiles share the width equally)."""
        w = 1440 // self.tiles
        return (i * w, 0, (i + 1) * w, 900)

    def shot(self):
        return grab(self.window)

    def marks(self, i):
        return count_marks(self.shot(), self.box(i))

    def echoes(self, i, shot=None):
        return len(blocks(shot or self.shot(), ECHO, self.box(i)))

    def focus(self, i):
        x0, y0, x1, y1 = self.box(i)
        xdotool("windowfocus", "--sync", self.window)
        xdotool("mousemove", "--window", self.window, (x0 + x1) // 2, (y0 + y1) // 2, "click", "1")
        time.sleep(0.3)

    def type_text(self, text):
        xdotool("type", "--delay", "5", text)

    def enter(self):
        """Presses Return in the focused tile; answers the time it went out."""
        xdotool("key", "Return")
        return time.monotonic()

    def type_line(self, text):
        """Types the line into the focused tile; answers the time the Return went out."""
        self.type_text(text)
        return self.enter()

    def web_memory(self):
        return memory_mib(self.web) if self.web else (0.0, 0.0)

    def shells(self):
        """The pids of the tiles' shells and everything they started."""
        return [p for p in descendants(self.proc.pid) if name_of(p) not in ("WebKitWebProces", "WebKitNetworkPr")]


def wait_settled_memory(wall, seconds):
    """Samples the web process for `seconds`; answers the last (RSS, PSS)."""
    end = time.monotonic() + seconds
    last = wall.web_memory()
    while time.monotonic() < end:
        time.sleep(0.5)
        last = wall.web_memory()
    return last


def watch_flood(wall, tile, timeout, on_sample=None, quiet=20):
    """Watches tile `tile` until the end mark shows: answers (seconds until the end mark was
    seen or None, marks on screen then, peak web RSS, peak web PSS). Gives up after
    `timeout`, or once the screen has not changed for `quiet` seconds while no `cat` runs
    any more (the output is all read and the page will show nothing more)."""
    start = time.monotonic()
    peak_rss = peak_pss = 0.0
    seen = None
    marks = 0
    last_change, last_pixels = start, None
    while time.monotonic() - start < timeout:
        rss, pss = wall.web_memory()
        peak_rss, peak_pss = max(peak_rss, rss), max(peak_pss, pss)
        shot = wall.shot()
        marks, end = count_marks(shot, wall.box(tile))
        if on_sample:
            on_sample(shot)
        if end:
            seen = time.monotonic() - start
            break
        now = time.monotonic()
        if shot[2] != last_pixels:
            last_change, last_pixels = now, shot[2]
        elif now - last_change > quiet and "cat" not in (name_of(p) for p in descendants(wall.proc.pid)):
            break
        time.sleep(0.1)
    if seen is not None:
        # The end mark is the last thing written: nothing more can come.
        marks, _ = count_marks(wall.shot(), wall.box(tile))
    return seen, marks, peak_rss, peak_pss
