#!/usr/bin/env python3
"""Writes a small Windows icon (32 x 32 and 16 x 16, 32-bit) drawn from a colour and a mark.

Usage: make_icon.py OUT.ico RRGGBB MARK   (MARK: ring, dot, cross, bar, square)
"""
import struct
import sys


def pixel(mark, x, y, n):
    c = (n - 1) / 2.0
    dx, dy = x - c, y - c
    r = (dx * dx + dy * dy) ** 0.5
    edge = n / 2.0 - 0.5
    if mark == "ring":
        return edge * 0.55 <= r <= edge
    if mark == "dot":
        return r <= edge
    if mark == "cross":
        return abs(abs(dx) - abs(dy)) <= n / 10.0 and r <= edge
    if mark == "bar":
        return abs(dy) <= n / 6.0
    return True  # square


def image(rgb, mark, n):
    rows = []
    for y in range(n - 1, -1, -1):  # bottom-up rows
        row = b""
        for x in range(n):
            if pixel(mark, x, y, n):
                row += bytes((rgb[2], rgb[1], rgb[0], 255))
            else:
                row += b"\0\0\0\0"
        rows.append(row)
    xor = b"".join(rows)
    mask_row = ((n + 31) // 32) * 4
    and_mask = b"\0" * (mask_row * n)
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    return header + xor + and_mask


def main():
    out, colour, mark = sys.argv[1], sys.argv[2], sys.argv[3]
    rgb = bytes.fromhex(colour)
    images = [(32, image(rgb, mark, 32)), (16, image(rgb, mark, 16))]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, img in images:
        data += struct.pack("<BBBBHHII", n, n, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    for _, img in images:
        data += img
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
