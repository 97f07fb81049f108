#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the game's icons as X11 desktops read them from a window's _NET_WM_ICON: for each
hicolor size, its width, its height, then its pixels row by row, each 0xAARRGGBB, as a C array
named windowIcons that src/linux/windowidentity.cpp compiles in (the build runs this).

Usage: tools/make-window-icons.py HICOLOR_DIR OUT.inc
"""

import os
import sys

from pngrows import read_icon

SIZES = (16, 32, 48, 64, 128, 256)


def main(hicolor, out):
    values = []
    for size in SIZES:
        rows = read_icon(hicolor, size)
        values += [size, size]
        values += [a << 24 | r << 16 | g << 8 | b for row in rows for r, g, b, a in row]
    lines = ["// Made by tools/make-window-icons.py from the hicolor icons; not to be edited."]
    lines.append("static const unsigned int windowIcons[] = {")
    for at in range(0, len(values), 8):
        lines.append("    " + ", ".join("0x%08x" % v for v in values[at:at + 8]) + ",")
    lines.append("};")
    with open(out + ".new", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(out + ".new", out)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
