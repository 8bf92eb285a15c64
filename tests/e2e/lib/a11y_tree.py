#!/usr/bin/python3
"""Prints the program's accessible tree as the desktop's accessibility bus (AT-SPI) shows it,
one object a line: depth, role, name, states (selected, pressed, checked, modal, showing),
screen extents x,y,w,h, and for objects with text the first 200 characters of it.

  a11y_tree.py APPLICATION-NAME

Runs with the system's Python, whose GObject introspection holds the AT-SPI client.
"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

STATES = ["selected", "pressed", "checked", "modal", "showing"]


def line(node, depth):
    role = node.get_role_name()
    name = node.get_name() or ""
    states = node.get_state_set()
    flags = [s for s in STATES if states.contains(getattr(Atspi.StateType, s.upper()))]
    box = ""
    if "Component" in node.get_interfaces():
        e = node.get_extents(Atspi.CoordType.SCREEN)
        box = f"{e.x},{e.y},{e.width},{e.height}"
    text = ""
    if "Text" in node.get_interfaces():
        text = Atspi.Text.get_text(node, 0, min(Atspi.Text.get_character_count(node), 200))
    clean = lambda s: s.replace("\t", " ").replace("\n", " ")
    return f"{depth}\t{role}\t{clean(name)}\t{','.join(flags)}\t{box}\t{clean(text)}"


def walk(node, depth, out):
    out.append(line(node, depth))
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1, out)


def main():
    want = sys.argv[1]
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_name() == want:
            walk(app, 0, out)
    print("\n".join(out))
    return 0 if out else 1


if __name__ == "__main__":
    sys.exit(main())
