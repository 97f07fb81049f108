#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Writes a corpus of hostile data files for the game's image and sound loading, and a
manifest saying what the game must make of each one.

Usage: make-hostile-files.py OUTDIR

Each line of OUTDIR/manifest.tsv is: file name, kind (image or sound), expected outcome on
Linux where long has 64 bits (x86-64, arm64), on Windows, and on Linux where long has 32 bits
(armhf, i386). An outcome is one of:
  refused     the pre-load check turns the file down (it would crash or stall the loader,
              or it is not a regular file)
  unreadable  it reaches the loader, which returns nothing
  loads WxH   an image the game uses, at that size
  loads       a sound the game uses
  survives    random bytes: any outcome but a crash or a hang
  absent      (Windows only) no such file can exist there: a FIFO
They differ where Allegro's loader computes differently with a 32-bit long, as on Windows and
on 32-bit Linux (LONG_32 below), and where a file cannot exist on Windows.
"""

import os
import random
import struct
import sys


def bmp(width, height, bits=24, compression=0, pixels=None, palette=b"", info=40,
        off_bits=None, masks=b""):
    """A BMP file with the given header fields; pixels default to a whole image of zeros."""
    if pixels is None:
        row = {1: (width + 31) // 32 * 4, 4: (width + 7) // 8 * 4, 8: (width + 3) // 4 * 4,
               16: (width * 2 + 3) // 4 * 4, 24: (width * 3 + 3) // 4 * 4,
               32: width * 4}.get(bits, 0)
        pixels = bytes(row * abs(height) if abs(height) < 1 << 16 else 0)
    if info == 40:
        header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression,
                             len(pixels), 2835, 2835, 0, 0)
    else:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
    start = 14 + len(header) + len(masks) + len(palette)
    if off_bits is None:
        off_bits = start
    body = header + masks + palette + pixels
    return struct.pack("<2sIHHI", b"BM", 14 + len(body), 0, 0, off_bits & 0xFFFFFFFF) + body


def grey_palette(entries):
    return b"".join(bytes((v, v, v, 0)) for v in range(0, 256, 256 // entries))[:4 * entries]


def wav(freq=8000, bits=16, channels=1, data=None, data_length=None, fmt_tag=1):
    if data is None:
        data = bytes(400)
    fmt = struct.pack("<HHIIHH", fmt_tag, channels & 0xFFFF, freq & 0xFFFFFFFF,
                      (freq * channels * bits // 8) & 0xFFFFFFFF, (channels * bits // 8) & 0xFFFF,
                      bits)
    length = len(data) if data_length is None else data_length
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + \
        struct.pack("<I", length & 0xFFFFFFFF) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def images():
    good = bmp(21, 21)
    rle_ok = b"\x04\x07\x00\x00" + b"\x02\x01\x02\x03\x00\x00" + b"\x00\x01"
    yield "empty.bmp", b"", "unreadable"
    yield "not-a-bmp.bmp", b"MB" + good[2:], "unreadable"
    yield "header-only.bmp", good[:30], "unreadable"
    yield "truncated-pixels.bmp", good[:len(good) // 2], "refused"
    yield "zero-width.bmp", bmp(0, 21), "refused"
    yield "zero-height.bmp", bmp(21, 0), "refused"
    yield "top-down.bmp", bmp(21, -21), "refused"
    yield "huge-dimensions.bmp", bmp(30000, 30000, pixels=b""), "refused"
    yield "overflow-2p29x8.bmp", bmp(1 << 29, 8, pixels=bytes(64)), "refused"
    yield "width-all-ones.bmp", bmp(-1, 8, pixels=bytes(64)), "refused"
    # 21 pixels of 24 bits: 63 bytes a row and 1 of padding.
    yield "one-row-short.bmp", bmp(21, 21, pixels=bytes(64 * 20)), "refused"
    yield "last-padding-missing.bmp", bmp(21, 21, pixels=bytes(64 * 21 - 1)), "loads 21x21"
    yield "last-pixel-byte-missing.bmp", bmp(21, 21, pixels=bytes(64 * 21 - 2)), "refused"
    yield "wide-33000x1.bmp", bmp(33000, 1), "loads 33000x1"
    yield "palette-beyond-file.bmp", bmp(4, 4, bits=8, off_bits=0x7FFFFFF0), "refused"
    # An unknown compression is given up only after the palette: a gap past the end would
    # keep the loader reading nothing for two thousand million bytes.
    yield "palette-beyond-file-compression-9.bmp", bmp(4, 4, bits=8, compression=9,
                                                       off_bits=0x7FFFFFF0), "refused"
    yield "palette-offset-negative.bmp", bmp(4, 4, bits=8, off_bits=-5), "loads 4x4"
    yield "bit-depth-7.bmp", bmp(5, 5, bits=7), "loads 5x5"
    yield "bit-depth-0.bmp", bmp(5, 5, bits=0), "loads 5x5"
    # A depth the loader reads nothing for, with a picture no data backs: found by the fuzzer
    # as a 33-byte file that made the loader allocate 1.3 GB.
    yield "bit-depth-7-huge.bmp", bmp(16962, 19789, bits=7), "refused"
    yield "os2-bit-depth-odd-huge.bmp", bmp(16962, 19789, bits=19834, info=12), "refused"
    yield "bit-depth-7-4096x4096.bmp", bmp(4096, 4096, bits=7), "loads 4096x4096"
    yield "compression-9.bmp", bmp(5, 5, compression=9), "unreadable"
    yield "bitfields-unknown-masks.bmp", bmp(5, 5, bits=16, compression=3,
                                             masks=struct.pack("<III", 1, 2, 3)), "unreadable"
    yield "bitfields-565.bmp", bmp(5, 5, bits=16, compression=3,
                                   masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)), "loads 5x5"
    yield "bitfields-888-too-short.bmp", bmp(500, 500, bits=32, compression=3, pixels=bytes(16),
                                             masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)), \
        "refused"
    yield "os2-header.bmp", bmp(3, 3, info=12), "loads 3x3"
    yield "os2-huge.bmp", bmp(65535, 65535, info=12, pixels=b""), "refused"
    yield "palette-1bit.bmp", bmp(13, 7, bits=1, palette=grey_palette(2)), "loads 13x7"
    yield "palette-4bit.bmp", bmp(13, 7, bits=4, palette=grey_palette(16)), "loads 13x7"
    yield "palette-8bit.bmp", bmp(13, 7, bits=8, palette=grey_palette(256)), "loads 13x7"
    yield "rgb32.bmp", bmp(13, 7, bits=32), "loads 13x7"
    yield "large-but-sane.bmp", bmp(1024, 768), "loads 1024x768"
    yield "rle8-valid.bmp", bmp(4, 2, bits=8, compression=1, pixels=rle_ok,
                                palette=grey_palette(256)), "loads 4x2"
    # Allegro's RLE readers know no top-down picture: on Windows, where the height stays
    # negative, they would start writing rows above the bitmap.
    yield "rle8-top-down.bmp", bmp(4, -2, bits=8, compression=1, pixels=rle_ok,
                                   palette=grey_palette(256)), "refused"
    yield "rle8-run-past-row.bmp", bmp(4, 2, bits=8, compression=1, pixels=b"\xff\x01\x00\x01",
                                       palette=grey_palette(256)), "refused"
    yield "rle8-run-one-past-row.bmp", bmp(4, 2, bits=8, compression=1,
                                           pixels=b"\x05\x07\x00\x00\x04\x07\x00\x01",
                                           palette=grey_palette(256)), "refused"
    yield "rle8-no-end-marker.bmp", bmp(4, 2, bits=8, compression=1,
                                        pixels=b"\x04\x07\x00\x00\x04\x07\x00\x00",
                                        palette=grey_palette(256)), "loads 4x2"
    # Two whole rows, then a delta three rows down from the third of four: off the picture.
    yield "rle8-delta-off-after-rows.bmp", bmp(4, 4, bits=8, compression=1,
                                               pixels=b"\x04\x07\x00\x00" * 2 +
                                               b"\x00\x02\x00\x03\x02\x01\x00\x01",
                                               palette=grey_palette(256)), "refused"
    yield "rle8-delta-inside.bmp", bmp(4, 4, bits=8, compression=1,
                                       pixels=b"\x04\x07\x00\x00\x00\x02\x01\x01"
                                       b"\x02\x01\x00\x01",
                                       palette=grey_palette(256)), "loads 4x4"
    # Absolute runs of 4-bit pixels fill whole 16-bit words: 8 pixels in 4 bytes, 9 in 6.
    yield "rle4-absolute-whole-row.bmp", bmp(8, 1, bits=4, compression=2,
                                             pixels=b"\x00\x08\x12\x34\x56\x78\x00\x01",
                                             palette=grey_palette(16)), "loads 8x1"
    yield "rle4-absolute-past-row.bmp", bmp(8, 1, bits=4, compression=2,
                                            pixels=b"\x00\x09" + bytes(6) + b"\x00\x01",
                                            palette=grey_palette(16)), "refused"
    yield "rle8-delta-below-picture.bmp", bmp(4, 2, bits=8, compression=1,
                                              pixels=b"\x00\x02\x00\x09\x01\x05\x00\x01",
                                              palette=grey_palette(256)), "refused"
    yield "rle8-truncated.bmp", bmp(4, 2, bits=8, compression=1, pixels=b"\x02",
                                    palette=grey_palette(256)), "refused"
    yield "rle4-truncated-after-escape.bmp", bmp(87, 7, bits=4, compression=2, pixels=b"\x00",
                                                 palette=grey_palette(16)), "refused"
    yield "rle8-absolute-past-row.bmp", bmp(4, 2, bits=8, compression=1,
                                            pixels=b"\x00\x40" + bytes(64) + b"\x00\x01",
                                            palette=grey_palette(256)), "refused"
    rng = random.Random(20261216)
    for i in range(3):
        yield "random-%d.bmp" % i, bytes(rng.randrange(256) for _ in range(300)), "survives"
        header = bytearray(good)
        for _ in range(6):
            header[rng.randrange(2, 54)] = rng.randrange(256)
        yield "mutated-header-%d.bmp" % i, bytes(header), "survives"


def sounds():
    yield "empty.wav", b"", "unreadable"
    yield "pcm8-mono.wav", wav(bits=8), "loads"
    yield "pcm16-stereo.wav", wav(channels=2), "loads"
    yield "pcm32.wav", wav(bits=32), "unreadable"
    yield "float.wav", wav(fmt_tag=3, bits=32), "unreadable"
    yield "three-channels.wav", wav(channels=3), "unreadable"
    yield "data-length-huge.wav", wav(data_length=0x7FFFFFF0), "refused"
    yield "data-one-byte-short.wav", wav(data=bytes(399), data_length=400), "refused"
    yield "junk-chunk-past-end.wav", wav() + b"junk" + struct.pack("<I", 0x7FFFFFF0), "loads"
    yield "data-length-negative.wav", wav(data_length=-16), "refused"
    yield "data-truncated.wav", wav(data=bytes(10), data_length=400), "refused"
    yield "zero-frequency.wav", wav(freq=0), "loads"
    yield "negative-frequency.wav", wav(freq=-22050), "loads"
    yield "no-data-chunk.wav", wav()[:36], "unreadable"
    rng = random.Random(161226)
    for i in range(3):
        yield "random-%d.wav" % i, b"RIFF" + bytes(rng.randrange(256) for _ in range(200)), \
            "survives"


# What Allegro's loader makes of a file where long has 32 bits (Windows, 32-bit Linux), where
# that is not what it makes of it with a 64-bit long. A negative height read into a 32-bit long
# stays negative, and the loader reads the rows top-down as the format means; in a 64-bit long
# it is a height of some 4 x 10^9 rows.
LONG_32 = {
    "top-down.bmp": "loads 21x21",
}


def main(out):
    os.makedirs(out, exist_ok=True)
    rows = []
    for kind, cases in (("image", images()), ("sound", sounds())):
        for name, content, expect in cases:
            with open(os.path.join(out, name), "wb") as f:
                f.write(content)
            rows.append((name, kind, expect, LONG_32.get(name, expect),
                         LONG_32.get(name, expect)))
    # Not regular files: a directory and a FIFO in place of each kind of file. Opening a FIFO
    # for reading would block the loader until a writer came.
    for name, kind in (("directory.bmp", "image"), ("directory.wav", "sound")):
        os.makedirs(os.path.join(out, name), exist_ok=True)
        rows.append((name, kind, "refused", "refused", "refused"))
    for name, kind in (("fifo.bmp", "image"), ("fifo.wav", "sound")):
        path = os.path.join(out, name)
        if not os.path.exists(path):
            os.mkfifo(path)
        rows.append((name, kind, "refused", "absent", "refused"))
    # Big files that cost no disk, all zeros past their headers. Well-formed ones load at
    # their own size, however long that takes; claims beyond the file's length are refused.
    big_wav = wav(data=b"", data_length=70 << 20)
    for name, kind, head, length, expect in (
            ("big-4200x4200.bmp", "image", bmp(4200, 4200, pixels=b""), 54 + 12600 * 4200,
             "loads 4200x4200"),
            ("big-70MiB.wav", "sound", big_wav, len(big_wav) + (70 << 20), "loads"),
            ("sparse-palette-past-end.bmp", "image", bmp(4, 4, off_bits=0x7FFFFF00, pixels=b""),
             0x7FFFFE00, "refused"),
            ("sparse-data-past-end.wav", "sound", wav(data=b"", data_length=0x7FFFFFF0),
             1 << 30, "refused")):
        with open(os.path.join(out, name), "wb") as f:
            f.write(head)
            f.truncate(length)
        rows.append((name, kind, expect, LONG_32.get(name, expect), LONG_32.get(name, expect)))
    with open(os.path.join(out, "manifest.tsv"), "w") as f:
        for row in rows:
            f.write("\t".join(row) + "\n")


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    main(sys.argv[1])
