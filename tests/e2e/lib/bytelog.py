#!/usr/bin/env python3
"""A tile's program for the end-to-end tests: takes its terminal raw and records what reaches
it, in the folder it runs in (the tile's folder):

  in.bin     every byte of input, as it came
  winch.txt  one line per SIGWINCH: milliseconds since the start, columns, rows
  ready      made once it listens

A file "say" in the folder is written to the terminal and removed (polled every 50 ms), so a
test can make the program print, ask for the cursor position or switch modes."""
import fcntl
import os
import select
import signal
import struct
import sys
import termios
import time
import tty

here = os.getcwd()
start = time.monotonic()


def size():
    rows, cols, _, _ = struct.unpack("HHHH", fcntl.ioctl(0, termios.TIOCGWINSZ, b"\0" * 8))
    return cols, rows


def on_winch(_sig, _frame):
    cols, rows = size()
    with open(os.path.join(here, "winch.txt"), "a") as f:
        f.write(f"{round((time.monotonic() - start) * 1000)} {cols} {rows}\n")


signal.signal(signal.SIGWINCH, on_winch)
tty.setraw(0)
log = open(os.path.join(here, "in.bin"), "ab", buffering=0)
open(os.path.join(here, "ready"), "w").close()
say = os.path.join(here, "say")
while True:
    try:
        ready, _, _ = select.select([0], [], [], 0.05)
    except InterruptedError:
        continue
    if ready:
        data = os.read(0, 65536)
        if not data:
            break
        log.write(data)
    if os.path.exists(say):
        with open(say, "rb") as f:
            os.write(1, f.read())
        os.remove(say)
