#!/usr/bin/env python3
"""Writes the pictures of qml/customComponents/WSShadow.qml into a folder (icons/shadow).

    make_shadow_images.py <out folder>

Each picture is the soft shadow of a rounded panel in black, its strength in the alpha channel
at full strength (the view fades it to the shadow's colour), cut so that its nine slices stretch
around a panel of any size at least as large as the picture's middle. They are computed here once
rather than blurred by shaders at run time, so they draw the same with every scene-graph backend,
software included, and cost nothing to make when a popup is created:

- the drop shadows: a Gaussian blur of the panel's shape, in two passes, of `taps` taps on each
  side of a pixel, `step` pixels apart, deviation (blur + 1) / 3.3333 taps, the taps read with
  linear interpolation between pixels (as the blur the views used before these pictures did);
- the glow: the product of two smooth steps across the panel's edges, squared, reaching
  `glow + corner` pixels out from the panel and `corner` pixels in.

Besides each picture, the sizes WSShadow.qml needs (margin: how far the picture reaches beyond
the panel; border: the width of its corner slices) are printed; keep them in step with the view.
"""
import math
import os
import struct
import sys
import zlib

# name: (kind, blur radius, taps each side, corner radius of the panel)
SHADOWS = {
    "popup": ("drop", 8, 8, 4),
    "dialog": ("drop", 10, 10, 10),
    "toast": ("drop", 10, 8, 12),
    "glow": ("glow", 8, 0, 6),
}


def rounded_rect(size, start, extent, corner, oversample=8):
    """Coverage of a rounded square [start, start + extent] on a size x size grid."""
    grid = [[0.0] * size for _ in range(size)]
    lo, hi = start, start + extent
    for y in range(size):
        for x in range(size):
            inside = 0
            for sy in range(oversample):
                py = y + (sy + 0.5) / oversample
                for sx in range(oversample):
                    px = x + (sx + 0.5) / oversample
                    if px < lo or px > hi or py < lo or py > hi:
                        continue
                    cx = min(max(px, lo + corner), hi - corner)
                    cy = min(max(py, lo + corner), hi - corner)
                    if (px - cx) ** 2 + (py - cy) ** 2 <= corner * corner:
                        inside += 1
            grid[y][x] = inside / (oversample * oversample)
    return grid


def blur_line(line, weights, taps, step):
    n = len(line)

    def at(p):
        i = math.floor(p)
        f = p - i
        a = line[i] if 0 <= i < n else 0.0
        b = line[i + 1] if 0 <= i + 1 < n else 0.0
        return a * (1 - f) + b * f

    return [sum(weights[j + taps] * at(x + j * step) for j in range(-taps, taps + 1)) for x in range(n)]


def drop_shadow(blur, taps, corner):
    step = blur / taps
    reach = math.ceil(taps * step)
    margin = reach + 2
    # The corner slice holds the corner and the blur's reach on either side of the panel's edge,
    # so the middle row and column of the picture are those of a straight edge.
    border = margin + corner + reach + 2
    size = 2 * border + 2
    # The panel grows by a twelfth of a pixel each way: the edge of an antialiased rectangle as
    # the scene graph draws it into a layer.
    grow = 1 / 12
    shape = rounded_rect(size, margin - grow, size - 2 * margin + 2 * grow, corner + grow)
    deviation = (blur + 1) / 3.3333
    weights = [math.exp(-(i * i) / (2 * deviation * deviation)) for i in range(-taps, taps + 1)]
    total = sum(weights)
    weights = [w / total for w in weights]
    # The first pass lands in an 8-bit layer.
    rows = [[round(v * 255) / 255 for v in blur_line(r, weights, taps, step)] for r in shape]
    cols = [blur_line([rows[y][x] for y in range(size)], weights, taps, step) for x in range(size)]
    return [[cols[x][y] for x in range(size)] for y in range(size)], margin, border


def glow(radius, corner):
    # The glow's item is the panel grown by glow + corner on each side; its ramp runs over
    # glow + 2 * corner pixels from that edge, whatever the panel's size.
    margin = radius + corner
    ramp = radius + 2 * corner
    border = ramp + 2
    size = 2 * border + 2

    def smooth(d):
        t = min(max(d / ramp, 0.0), 1.0)
        return t * t * (3 - 2 * t)

    def edge(i):
        return smooth(min(i + 0.5, size - i - 0.5))

    return [[(edge(x) * edge(y)) ** 2 for x in range(size)] for y in range(size)], margin, border


def write_png(path, alpha):
    """Black with the given alpha, 8-bit grey and alpha."""
    height, width = len(alpha), len(alpha[0])
    raw = bytearray()
    for row in alpha:
        raw.append(0)
        for a in row:
            raw += bytes((0, max(0, min(255, round(a * 255)))))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 4, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, (kind, blur, taps, corner) in SHADOWS.items():
        if kind == "drop":
            alpha, margin, border = drop_shadow(blur, taps, corner)
        else:
            alpha, margin, border = glow(blur, corner + blur)
        write_png(os.path.join(folder, name + ".png"), alpha)
        print(f"{name}: {len(alpha)} px, margin {margin}, border {border}")


if __name__ == "__main__":
    main()
