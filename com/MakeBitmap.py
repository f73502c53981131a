#!/usr/bin/env python3
"""Writes the toolbox bitmap: 16 x 16 pixels, 16 colours (4 bits per pixel), a framed red record dot.

usage: MakeBitmap.py OUT.bmp
"""
import struct
import sys

# The standard Windows 16-colour palette, as R, G, B.
PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
           (255, 0, 255), (0, 255, 255), (255, 255, 255)]
GREY, DARK, RED = 7, 8, 9


def pixel(x, y):
    if x in (0, 15) or y in (0, 15):
        return DARK
    if (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 16:
        return RED
    return GREY


def main():
    width = height = 16
    row_bytes = width // 2  # already a multiple of 4
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        rows.append(bytes((pixel(x, y) << 4) | pixel(x + 1, y) for x in range(0, width, 2)))
    pixels = b"".join(rows)
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    assert row_bytes * height == len(pixels)
    open(sys.argv[1], "wb").write(header + info + palette + pixels)


if __name__ == "__main__":
    main()
