#!/usr/bin/env python3
"""Reads each tile's status off the screen of the real program, as a user sees it.

  tile_look.py WINDOW N         prints one word per tile, in wall order: working, waiting,
                                done, idle or unknown
  tile_look.py WINDOW N --at I  prints the screen position "X Y" of tile I's terminal

Each tile's header dot is sampled over 1.8 s (its pulse lasts 1.6 s): a pulsing dot is a
working tile; a steady lit one is done or waiting, told apart by the waiting border; a
steady dim one is idle. The tiles sit in the wall's grid of the page's stylesheet (a bar of
44 px, the wall's padding and gap of 10 px, columns by number of tiles).
"""
import math
import subprocess
import sys
import time

window, n = sys.argv[1], int(sys.argv[2])


def geometry():
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def grab():
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True).stdout
    # "P6", width, height and the largest value, each followed by one white space byte, then
    # the pixels (whose first bytes may well look like white space)
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at : at + 1].isspace():
            at += 1
        end = at
        while not ppm[end : end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end + 1
    return int(fields[1]), ppm[at:]


def pixel(shot, x, y):
    w, data = shot
    i = (y * w + x) * 3
    return data[i], data[i + 1], data[i + 2]


def brightness(shot, x, y):
    # the dot is 7 px wide: the 3×3 block at its centre
    vals = [sum(pixel(shot, x + dx, y + dy)) / 3 for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
    return sum(vals) / len(vals)


cols = 1 if n <= 1 else 2 if n <= 4 else 3 if n <= 9 else 4 if n <= 16 else 5
rows = math.ceil(n / cols)
wx, wy, ww, wh = geometry()
tw = (ww - 20 - 10 * (cols - 1)) / cols
th = (wh - 44 - 20 - 10 * (rows - 1)) / rows
tiles = []
for i in range(n):
    x = wx + 10 + (i % cols) * (tw + 10)
    y = wy + 44 + 10 + (i // cols) * (th + 10)
    # dot: border 1, head padding 12, 7 px dot centred in the 36 px head
    tiles.append({"dot": (round(x + 16), round(y + 19)), "edge": (round(x), round(y + th / 2)), "seen": []})

if "--at" in sys.argv:
    i = int(sys.argv[sys.argv.index("--at") + 1])
    x, y = tiles[i]["edge"]
    print(round(x + tw / 2), round(y))
    sys.exit(0)

waiting = [False] * n
for k in range(10):
    shot = grab()
    for i, t in enumerate(tiles):
        t["seen"].append(brightness(shot, *t["dot"]))
        r, g, b = pixel(shot, *t["edge"])
        # the waiting border is an amber: much more red than blue
        if k == 0 and r - b > 90:
            waiting[i] = True
    time.sleep(0.2)

if "ZK_LOOK_DEBUG" in __import__("os").environ:
    print([(t["dot"], [round(v) for v in t["seen"]]) for t in tiles], waiting, file=sys.stderr)
words = []
for i, t in enumerate(tiles):
    lo, hi = min(t["seen"]), max(t["seen"])
    if hi - lo > 35:
        words.append("working")
    elif waiting[i]:
        words.append("waiting")
    elif lo > 170:
        words.append("done")
    elif hi < 150:
        words.append("idle")
    else:
        words.append("unknown")
print(" ".join(words))
