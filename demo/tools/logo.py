#!/usr/bin/env python3
"""Writes the demo enterprise's logo, which the service sends after a sign-in and the
main window shows in its caption in place of the program's own:

    python3 demo/tools/logo.py

writes demo/service/images/logo.png: a white badge with rounded corners and the word
"DEMO" in the enterprise's blue, 56 x 22 pixels (it fits the caption's logo box as it
is), transparent around the corners. The output is committed; run this again after
changing it.
"""
import os
import struct
import zlib

from market import FONT, text_width, write

HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "service")

WIDTH, HEIGHT = 56, 22
BADGE = (255, 255, 255, 255)
BLUE = (0x1F, 0x4E, 0x9A, 255)
CLEAR = (0, 0, 0, 0)


def logo():
    pixels = [[BADGE] * WIDTH for _ in range(HEIGHT)]
    # Rounded corners: two pixels cut from each.
    for x, y in [(0, 0), (1, 0), (0, 1)]:
        for cx, cy in [(x, y), (WIDTH - 1 - x, y), (x, HEIGHT - 1 - y), (WIDTH - 1 - x, HEIGHT - 1 - y)]:
            pixels[cy][cx] = CLEAR
    word, scale = "DEMO", 2
    left = (WIDTH - text_width(word, scale)) // 2
    top = (HEIGHT - 7 * scale) // 2
    for i, char in enumerate(word):
        for r, line in enumerate(FONT[char]):
            for c, bit in enumerate(line):
                if bit == "1":
                    for dy in range(scale):
                        for dx in range(scale):
                            pixels[top + r * scale + dy][left + i * 6 * scale + c * scale + dx] = BLUE
    return pixels


def png(pixels):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    # 8 bits per channel, colour type 6: RGB with alpha.
    header = struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    write(os.path.join(SERVICE, "images", "logo.png"), png(logo()))


if __name__ == "__main__":
    main()
