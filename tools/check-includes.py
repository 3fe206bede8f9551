#!/usr/bin/env python3
"""Checks that the sources under src/ include only headers of their own layer or a lower one.

    tools/check-includes.py [FILE ...]

Checks every .h and .cpp under src/, or only the FILEs given. Prints one "file:line: message" for
each include that goes up the layer order (or sideways between music and audiobook), and for each
driver that includes another driver family's folder, and ends with status 1 when there is one.

Everything is derived from the first path components, so files may move inside their folders:
the layer of a file is its first folder under src/, a driver family is the folder right under
src/drivers/. An include with a folder ("player/kplayer.h") is read relative to src/; a bare one
("foo.h") relative to the including file's folder, as the compiler reads it.
"""
import os
import re
import sys

# Lowest first. Layers of one rank (music and audiobook) may not include each other.
LAYER_RANKS = {
    "core": 0,
    "ui": 1,
    "library": 2,
    "drivers": 3,
    "player": 4,
    # The CMS-parse plugin: built on player, library and core, loaded by the program.
    "cmsparse": 5,
    "music": 6,
    "audiobook": 6,
    "pages": 7,
    "exchange": 8,
    "assistant": 9,
    "app": 10,
}
# The driver folder that may include every family: the table from type code to driver.
DRIVER_TABLE = "builtin"
SOURCE_SUFFIXES = (".h", ".cpp")

INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def layer_of(parts):
    """The layer of a path given as components below src/ (None when it is not in a layer)."""
    return parts[0] if len(parts) > 1 else None


def family_of(parts):
    """The driver family of a path below src/ (None outside src/drivers/<family>/)."""
    if len(parts) > 2 and parts[0] == "drivers":
        return parts[1]
    return None


def resolve(src_root, including, delim, name):
    """Components below src/ of the header `name` included by `including`, or None when the
    header is not one of ours."""
    first = name.split("/", 1)[0]
    if "/" in name and first in LAYER_RANKS:
        path = os.path.join(src_root, name)
    elif delim == "<":
        return None  # a system or library header
    else:
        path = os.path.join(os.path.dirname(including), name)
    rel = os.path.relpath(os.path.normpath(path), src_root)
    if rel.startswith(".."):
        return None
    return rel.split(os.sep)


def check_file(src_root, path):
    problems = []
    rel = os.path.relpath(path, src_root).split(os.sep)
    layer = layer_of(rel)
    shown = os.path.relpath(path)
    if layer is None:
        return problems
    if layer not in LAYER_RANKS:
        return [f"{shown}:1: the folder src/{layer}/ is in no layer (add it to {os.path.basename(__file__)})"]
    family = family_of(rel)
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            target = resolve(src_root, path, m.group(1), m.group(2))
            if target is None:
                continue
            to_layer = layer_of(target)
            if to_layer is None or to_layer == layer:
                if layer == "drivers" and to_layer == "drivers":
                    to_family = family_of(target)
                    if to_family and to_family != family and family != DRIVER_TABLE:
                        where = f"the driver family {family}" if family else "a file outside the driver families"
                        problems.append(f"{shown}:{number}: {where} includes {m.group(2)} of the family {to_family}")
                continue
            if to_layer not in LAYER_RANKS:
                problems.append(f"{shown}:{number}: includes {m.group(2)} of src/{to_layer}/, which is in no layer")
            elif LAYER_RANKS[to_layer] >= LAYER_RANKS[layer]:
                kind = "a higher layer" if LAYER_RANKS[to_layer] > LAYER_RANKS[layer] else "a layer of the same rank"
                problems.append(f"{shown}:{number}: {layer} includes {m.group(2)} of {to_layer}, {kind}")
    return problems


def main(argv):
    src_root = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src")
    src_root = os.path.normpath(src_root)
    if argv:
        files = [os.path.abspath(a) for a in argv]
        files = [f for f in files if f.endswith(SOURCE_SUFFIXES) and f.startswith(src_root + os.sep)]
    else:
        files = []
        for folder, _, names in os.walk(src_root):
            files += [os.path.join(folder, n) for n in names if n.endswith(SOURCE_SUFFIXES)]
        files.sort()
    problems = []
    for path in files:
        problems += check_file(src_root, path)
    for p in problems:
        print(p)
    if problems:
        print(f"check-includes: {len(problems)} include(s) against the layer order", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
