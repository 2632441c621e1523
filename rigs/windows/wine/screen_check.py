#!/usr/bin/env python3
"""Checks that the rectangle the Wine bus driver's requester sent through the
driver's control codes shows on the emulated screen: the requester's line in
its results ("control rectangle WxH at (X,Y) colour RRGGBB ...") gives
where and what; the screen (an 8-bit RGB PNG) must show that colour at the
rectangle's corners and not just outside it. Prints one line per check;
exits 1 when one fails.
  screen_check.py REQUESTS.txt SCREEN.png
"""
import re
import struct
import sys
import zlib

kSignature = b"\x89PNG\r\n\x1a\n"
kRgb = 2


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)


def rows(path):
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(kSignature):
        sys.exit(f"screen_check: {path} is not a PNG")
    at, idat, header = len(kSignature), b"", None
    while at + 8 <= len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header
    if depth != 8 or colour != kRgb:
        sys.exit(f"screen_check: {path} is not 8-bit RGB")
    raw, stride, previous, out = zlib.decompress(idat), width * 3, bytearray(width * 3), []
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up, corner = previous[i], previous[i - 3] if i >= 3 else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xFF
        out.append(line)
        previous = line
    return width, height, out


def main():
    report, screen = sys.argv[1], sys.argv[2]
    with open(report) as f:
        m = re.search(r"control rectangle (\d+)x(\d+) at \((\d+),(\d+)\) colour ([0-9A-F]{6})", f.read())
    if not m:
        print(f"  FAIL  screen: no requester rectangle in {report}")
        return 1
    w, h, x, y = (int(v) for v in m.groups()[:4])
    colour = m.group(5)
    width, height, lines = rows(screen)
    pixel = lambda px, py: bytes(lines[py][3 * px:3 * px + 3]).hex().upper()
    failures = 0
    inside = [(x, y), (x + w - 1, y), (x, y + h - 1), (x + w - 1, y + h - 1)]
    outside = [(px, py) for px, py in [(x - 1, y), (x, y - 1), (x + w, y + h - 1), (x + w - 1, y + h)]
               if 0 <= px < width and 0 <= py < height]
    for px, py in inside:
        ok = pixel(px, py) == colour
        failures += not ok
        print(f"  {'ok  ' if ok else 'FAIL'}  screen: ({px},{py}) is {pixel(px, py)}, want {colour} (inside)")
    for px, py in outside:
        ok = pixel(px, py) != colour
        failures += not ok
        print(f"  {'ok  ' if ok else 'FAIL'}  screen: ({px},{py}) is {pixel(px, py)}, not {colour} (outside)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
