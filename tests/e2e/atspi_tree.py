#!/usr/bin/python3
"""Prints what a screen reader is told about the runner: the nodes of the application
"Тестирование" on the AT-SPI bus that are showing, one JSON object per line (role, name,
description, states). Run with Debian's own python3, which has pyatspi."""
import json
import sys

import pyatspi


def walk(node, out):
    if node is None or len(out) > 2000:
        return
    states = {pyatspi.stateToString(s) for s in node.getState().getStates()}
    if "showing" not in states:
        return
    out.append({"role": node.getRoleName(), "name": node.name, "description": node.description,
                "states": sorted(states & {"checked", "selected", "focused", "focusable"})})
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), out)


def main():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "Тестирование":
            out = []
            walk(app, out)
            for node in out:
                print(json.dumps(node, ensure_ascii=False))
            return 0
    print("no application \"Тестирование\" on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
