# SPDX-License-Identifier: MIT
"""The pixels of the game's icon PNGs, for the tools that make its other icon forms from them
(tools/make-ico.py, tools/make-window-icons.py) and the test that reads them back."""

import os
import struct
import zlib

NAME = "org.brellicourt.Brellicourt.png"


def read_png(path):
    """The picture as rows of (r, g, b, a), 8 bits each, from a non-interlaced RGBA PNG of 8
    or 16 bits a channel."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            w, h, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if colour != 6 or depth not in (8, 16) or interlace:
                raise ValueError(path + ": only non-interlaced RGBA PNGs are read")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    bpp = 4 * depth // 8
    stride = w * bpp
    rows, previous = [], bytearray(stride)
    for y in range(h):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            corner = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else
                                      up if pb <= pc else corner)) & 255
        previous = line
        if depth == 16:
            values = struct.unpack(">%dH" % (4 * w), bytes(line))
            values = [(v * 255 + 32767) // 65535 for v in values]
        else:
            values = list(line)
        rows.append([tuple(values[4 * x:4 * x + 4]) for x in range(w)])
    return rows


def read_icon(hicolor, size):
    """The game's `size`-pixel icon in a hicolor folder, as read_png gives it, checked square
    of that size."""
    rows = read_png(os.path.join(hicolor, "%dx%d" % (size, size), "apps", NAME))
    if len(rows) != size or len(rows[0]) != size:
        raise ValueError("the %d-pixel icon is %dx%d" % (size, len(rows[0]), len(rows)))
    return rows
