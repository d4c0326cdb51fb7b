#!/usr/bin/env python3
"""Draws the program's icon in the sizes the desktop's icon themes use.

    python3 packaging/draw-icons.py

writes resources/theme/images/orvex_<size>.png for 16, 24, 32, 48, 64, 128 and
256 pixels: the red rounded square with the white ring of the theme's "orvex"
picture, drawn at each size rather than scaled, so that the small sizes stay
sharp. The main window shows them all as its icon; the install puts them in
the hicolor theme. The output is committed; run this again after changing the
drawing. Only the standard library is used.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGES = os.path.join(HERE, "..", "resources", "theme", "images")
SIZES = [16, 24, 32, 48, 64, 128, 256]

# The design on a 48-unit square: the square's margin and corner radius, the
# ring's outer and inner radius around the centre, the red of the square.
MARGIN = 2.0
CORNER = 7.5
RING_OUTER = 15.0
RING_INNER = 9.0
RED = (0xB4, 0x00, 0x14)
SAMPLES = 8


def inside_square(x, y):
    low, high = MARGIN, 48.0 - MARGIN
    if not (low <= x <= high and low <= y <= high):
        return False
    cx = min(max(x, low + CORNER), high - CORNER)
    cy = min(max(y, low + CORNER), high - CORNER)
    return (x - cx) ** 2 + (y - cy) ** 2 <= CORNER ** 2


def inside_ring(x, y):
    d = math.hypot(x - 24.0, y - 24.0)
    return RING_INNER <= d <= RING_OUTER


def pixel(size, px, py):
    """The colour of one pixel: the share of its samples in the square, and of
    those the share in the ring (white over red)."""
    scale = 48.0 / size
    square = ring = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = (px + (sx + 0.5) / SAMPLES) * scale
            y = (py + (sy + 0.5) / SAMPLES) * scale
            if inside_square(x, y):
                square += 1
                if inside_ring(x, y):
                    ring += 1
    if square == 0:
        return (0, 0, 0, 0)
    white = ring / square
    colour = tuple(round(c + (255 - c) * white) for c in RED)
    return colour + (round(255 * square / (SAMPLES * SAMPLES)),)


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    for size in SIZES:
        rows = [[pixel(size, x, y) for x in range(size)] for y in range(size)]
        path = os.path.join(IMAGES, "orvex_%d.png" % size)
        with open(path, "wb") as out:
            out.write(png(size, rows))
        print(path)


if __name__ == "__main__":
    main()
