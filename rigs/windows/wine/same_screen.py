#!/usr/bin/env python3
"""Compares two screens (8-bit RGB PNGs) pixel for pixel: the size must
match and every pixel must be equal. Prints one line; exits 1 on the first
difference (with where it is and how many pixels differ).
  same_screen.py WHAT EXPECTED.png ACTUAL.png
"""
import sys

from screen_check import rows


def main():
    what, expected_path, actual_path = sys.argv[1:4]
    ew, eh, expected = rows(expected_path)
    aw, ah, actual = rows(actual_path)
    if (ew, eh) != (aw, ah):
        print(f"  FAIL  {what}: {aw}x{ah}, want {ew}x{eh}")
        return 1
    first, count = None, 0
    for y in range(eh):
        if expected[y] == actual[y]:
            continue
        for x in range(ew):
            if expected[y][3 * x:3 * x + 3] != actual[y][3 * x:3 * x + 3]:
                count += 1
                first = first or (x, y)
    if count:
        x, y = first
        print(f"  FAIL  {what}: {count} pixels differ, the first at ({x},{y}): "
              f"{actual[y][3 * x:3 * x + 3].hex()} for {expected[y][3 * x:3 * x + 3].hex()}")
        return 1
    print(f"  ok    {what}: {ew}x{eh}, every pixel equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
