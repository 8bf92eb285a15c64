#!/usr/bin/env python3
"""What one tile of the long memory run prints (bench/wall_memory.py starts it from the
shell's start file): first enough coloured lines to fill the scrollback, then, every
INTERVAL_S, three coloured lines and a status line, until the file STOP exists."""
import os
import sys
import time

ESC = "\x1b"
STOP = sys.argv[1]
INTERVAL_S = float(os.environ.get("OUTPUT_INTERVAL_S", "0.5"))
FILL = int(os.environ.get("OUTPUT_FILL", "4500"))
WORDS = ["build", "src/main.ts", "ok", "warning:", "error", "test", "passed", "12.5ms", "\u2713", "caf\u00e9"]


def line(n):
    parts = []
    for k in range(10):
        w = WORDS[(n + k) % len(WORDS)]
        c = 16 + (n * 7 + k * 13) % 216
        if k % 3 == 0:
            parts.append(f"{ESC}[38;5;{c}m{w}{ESC}[0m")
        elif k % 3 == 1:
            parts.append(f"{ESC}[1;38;2;{(n * 3) % 256};{(k * 40) % 256};{(n + k) % 256}m{w}{ESC}[22;39m")
        else:
            parts.append(w)
    return " ".join(parts) + f" {n}\r\n"


out = sys.stdout
out.write("".join(line(i) for i in range(FILL)))
out.flush()
n = FILL
while not os.path.exists(STOP):
    out.write(line(n) + line(n + 1) + line(n + 2) + f"{ESC}[7m status {n // 3} {time.strftime('%H:%M:%S')} {ESC}[27m\r\n")
    out.flush()
    n += 3
    time.sleep(INTERVAL_S)
# At rest: the shell stays open and prints nothing more.
while True:
    time.sleep(3600)
