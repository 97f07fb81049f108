#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes the Windows icon of the game (an ICO) from its hicolor PNGs, 8 bits a channel with
alpha in every entry: 16, 32 and 48 pixels as 32-bit DIBs, which every Windows reads, and 256
pixels as a PNG, which Windows Vista and later read there.

Usage: tools/make-ico.py HICOLOR_DIR OUT.ico (run by tools/make-data.sh)
"""

import struct
import sys
import zlib

from pngrows import read_icon

SIZES = (16, 32, 48, 256)


def png_entry(rows):
    w, h = len(rows[0]), len(rows)
    raw = b"".join(b"\0" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + \
            struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib_entry(rows):
    """BITMAPINFOHEADER, BGRA rows bottom-up, then the 1-bit AND mask (transparent where
    alpha is 0), its rows padded to 4 bytes."""
    w, h = len(rows[0]), len(rows)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask_stride = (w + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(pixels) + len(mask),
                         0, 0, 0, 0)
    return header + pixels + mask


def main(hicolor, out):
    entries = []
    for size in SIZES:
        rows = read_icon(hicolor, size)
        entries.append((size, png_entry(rows) if size == 256 else dib_entry(rows)))
    head = struct.pack("<HHH", 0, 1, len(entries))
    offset = len(head) + 16 * len(entries)
    directory, images = b"", b""
    for size, image in entries:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset + len(images))
        images += image
    with open(out, "wb") as f:
        f.write(head + directory + images)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
