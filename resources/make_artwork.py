#!/usr/bin/env python3
"""Draws the program's artwork and writes it as Windows icon and cursor files.

    python3 make_artwork.py [output folder]     (default: this script's folder)

app.ico     the application icon: a database drum with a table sheet in front of it,
            four images in this order: 32x32 at 24 bits, 256x256, 128x128 and 48x48
            at 32 bits (alpha).
HAND-M.CUR  the hand pointer: a pointing hand, 32x32 at 32 bits, hotspot on the tip
            of the index finger.

Standard library only. Both files are plain BMP-in-ICO containers (no PNG entries), so
that every reader of the format takes them.
"""

import os
import struct
import zlib
import sys

# --- A tiny coverage rasterizer ------------------------------------------------------
# Shapes are predicates over the unit square (x right, y down); each pixel samples them
# on an n x n grid and takes the covered fraction as its alpha.


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def lower_half(shape, cy):
    return lambda x, y: y >= cy and shape(x, y)


def drum(cx, top, bottom, rx, ry, grow=0.0):
    """The outline of a database drum: two ellipse caps joined by a body."""
    return union(ellipse(cx, top, rx + grow, ry + grow),
                 rect(cx - rx - grow, top, cx + rx + grow, bottom),
                 ellipse(cx, bottom, rx + grow, ry + grow))


def lerp(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def render(size, layers, samples):
    """layers: (shape, colour) pairs painted in order; colour is an (r, g, b) tuple or
    a function of (x, y) giving one. Returns rows of (r, g, b, a), top row first."""
    pixels = []
    step = 1.0 / (size * samples)
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(samples):
                y = (py * samples + sy + 0.5) * step
                for sx in range(samples):
                    x = (px * samples + sx + 0.5) * step
                    colour = None
                    for shape, paint in reversed(layers):   # topmost hit wins
                        if shape(x, y):
                            colour = paint(x, y) if callable(paint) else paint
                            break
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1.0
            if a:
                row.append((int(round(r / a)), int(round(g / a)), int(round(b / a)),
                            int(round(255 * a / (samples * samples)))))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


# --- The application icon --------------------------------------------------------------

OUTLINE = (18, 48, 92)
BODY_LIGHT = (86, 146, 214)
BODY_DARK = (34, 88, 160)
CAP = (150, 196, 240)
BAND = (24, 66, 124)
SHEET = (255, 255, 255)
SHEET_EDGE = (70, 78, 90)
HEADER = (232, 160, 40)
GRID = (150, 160, 175)


def icon_layers():
    cx, top, bottom, rx, ry = 0.40, 0.20, 0.74, 0.30, 0.10
    body = drum(cx, top, bottom, rx, ry)

    def body_paint(x, y):
        # Lit from the left: light on the left edge, dark on the right.
        return lerp(BODY_LIGHT, BODY_DARK, min(max((x - (cx - rx)) / (2 * rx), 0.0), 1.0))

    def band(y):
        ring = minus(ellipse(cx, y, rx, ry), ellipse(cx, y - 0.03, rx, ry))
        return lower_half(ring, y - 0.03)

    sx0, sy0, sx1, sy1 = 0.46, 0.46, 0.94, 0.92
    edge = 0.035
    sheet_outer = rounded_rect(sx0, sy0, sx1, sy1, 0.05)
    sheet_inner = rounded_rect(sx0 + edge, sy0 + edge, sx1 - edge, sy1 - edge, 0.03)
    header = rect(sx0 + edge, sy0 + edge, sx1 - edge, sy0 + 0.14)
    line = 0.022
    grid = union(
        rect(sx0 + edge, 0.60 - line / 2, sx1 - edge, 0.60 + line / 2),
        rect(sx0 + edge, 0.70 - line / 2, sx1 - edge, 0.70 + line / 2),
        rect(sx0 + edge, 0.80 - line / 2, sx1 - edge, 0.80 + line / 2),
        rect(0.62 - line / 2, sy0 + 0.14, 0.62 + line / 2, sy1 - edge),
        rect(0.78 - line / 2, sy0 + 0.14, 0.78 + line / 2, sy1 - edge),
    )
    return [
        (drum(cx, top, bottom, rx, ry, grow=0.035), OUTLINE),
        (body, body_paint),
        (band(0.40), BAND),
        (band(0.57), BAND),
        (ellipse(cx, top, rx - 0.02, ry - 0.02), CAP),
        (sheet_outer, SHEET_EDGE),
        (sheet_inner, SHEET),
        (header, HEADER),
        (minus(grid, header), GRID),
    ]


# --- The hand pointer -------------------------------------------------------------------

# '#' black outline, 'o' white inside, '.' transparent. The tip of the index finger is
# the hotspot.
HAND = [
    ".....##.........",
    "....#oo#........",
    "....#oo#........",
    "....#oo#........",
    "....#oo#........",
    "....#oo###......",
    "....#oo#oo###...",
    "....#oo#oo#oo##.",
    ".##.#oo#oo#oo#o#",
    "#oo##oooooooo#o#",
    "#ooo#oooooooooo#",
    ".#ooooooooooooo#",
    "..#oooooooooooo#",
    "..#ooooooooooo#.",
    "...#oooooooooo#.",
    "...#ooooooooo#..",
    "....#oooooooo#..",
    "....#oooooooo#..",
    "....##########..",
]
HAND_OFFSET = (1, 0)          # where the drawing sits in the 32x32 cursor
HAND_HOTSPOT = (HAND_OFFSET[0] + 5, HAND_OFFSET[1] + 0)


def hand_pixels(size=32):
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y, line in enumerate(HAND):
        for x, c in enumerate(line):
            if c == "#":
                pixels[y + HAND_OFFSET[1]][x + HAND_OFFSET[0]] = (0, 0, 0, 255)
            elif c == "o":
                pixels[y + HAND_OFFSET[1]][x + HAND_OFFSET[0]] = (255, 255, 255, 255)
    return pixels


# --- ICO / CUR writing ----------------------------------------------------------------


def dib(pixels, bits):
    """A BMP-in-ICO image: BITMAPINFOHEADER (height doubled for the mask), the colour
    rows bottom-up, then the 1-bit AND mask (1 = transparent), rows padded to 4 bytes."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b, a in row:
            if bits == 32:
                line += bytes((b, g, r, a))
            else:
                # No alpha at 24 bits: a pixel is opaque in its own colour or masked out.
                line += bytes((b, g, r)) if a >= 128 else b"\0\0\0"
        line += b"\0" * (-len(line) % 4)
        colour += line
    mask = bytearray()
    for row in reversed(pixels):
        line = bytearray((size + 7) // 8)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        line += b"\0" * (-len(line) % 4)
        mask += line
    return header + bytes(colour) + bytes(mask)


def png(pixels):
    """The same picture as a PNG (RGBA, 8 bits): the desktop's menu icon."""
    size = len(pixels)
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def container(kind, entries):
    """kind 1 = icon, 2 = cursor. entries: (size, field1, field2, data); for an icon the
    two fields are planes and bits per pixel, for a cursor the hotspot x and y."""
    out = bytearray(struct.pack("<HHH", 0, kind, len(entries)))
    offset = 6 + 16 * len(entries)
    for size, f1, f2, data in entries:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, f1, f2, len(data), offset)
        offset += len(data)
    for *_, data in entries:
        out += data
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    layers = icon_layers()
    entries = []
    for size, bits in ((32, 24), (256, 32), (128, 32), (48, 32)):
        samples = 4 if size <= 48 else 3
        pixels = render(size, layers, samples)
        entries.append((size, 1, bits, dib(pixels, bits)))
        if size in (256, 48):
            with open(os.path.join(folder, "orvantis-%d.png" % size), "wb") as f:
                f.write(png(pixels))
    with open(os.path.join(folder, "app.ico"), "wb") as f:
        f.write(container(1, entries))
    cursor = dib(hand_pixels(), 32)
    with open(os.path.join(folder, "HAND-M.CUR"), "wb") as f:
        f.write(container(2, [(32, HAND_HOTSPOT[0], HAND_HOTSPOT[1], cursor)]))


if __name__ == "__main__":
    main()
