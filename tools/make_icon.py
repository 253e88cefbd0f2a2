#!/usr/bin/env python3
"""Writes the application icon: usage make_icon.py <out.ico>

Five square 32-bit images, 128, 64, 48, 32 and 16 pixels, in that order: a
rounded blue square with a white "Q". The images of 48 pixels and more are
stored as PNG (Windows reads PNG icon images of any size since Vista; a 48-pixel
DIB is nine times larger), the two small ones as 32-bit BGRA DIBs with their
AND mask, which every reader of icons handles. Unfiltered rows compress best
for this flat picture (tried: each PNG filter is a third larger).

Standard library only. The drawing is computed from a few shapes with 4x4
supersampling per pixel, so the output is identical on every run.
"""

import math
import struct
import sys
import zlib

SIZES = (128, 64, 48, 32, 16)
PNG_SIZES = (128, 64, 48)
SAMPLES = 4  # supersampling per axis

# Colours (R, G, B): a vertical gradient for the tile, white for the letter.
TILE_TOP = (0x2F, 0x8C, 0xE0)
TILE_BOTTOM = (0x15, 0x4F, 0x9E)
LETTER = (0xFF, 0xFF, 0xFF)


def inside_rounded_square(x, y):
    """The tile: the unit square with corners rounded by a radius of 0.2."""
    radius = 0.2
    if x < 0.0 or x > 1.0 or y < 0.0 or y > 1.0:
        return False
    cx = min(max(x, radius), 1.0 - radius)
    cy = min(max(y, radius), 1.0 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def distance_to_segment(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def inside_letter(x, y):
    """The "Q": a ring and a tail running down to the right."""
    ring_centre = (0.5, 0.48)
    outer, inner = 0.30, 0.185
    d = math.hypot(x - ring_centre[0], y - ring_centre[1])
    if inner <= d <= outer:
        return True
    return distance_to_segment(x, y, 0.58, 0.60, 0.77, 0.79) <= 0.065


def render(size):
    """Rows of (r, g, b, a) tuples, top row first, straight (not premultiplied) alpha."""
    rows = []
    n = SAMPLES * SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            tile = letter = 0
            for sy in range(SAMPLES):
                y = (py + (sy + 0.5) / SAMPLES) / size
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    if inside_rounded_square(x, y):
                        tile += 1
                        if inside_letter(x, y):
                            letter += 1
            if tile == 0:
                row.append((0, 0, 0, 0))
                continue
            t = (py + 0.5) / size
            base = [TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * t for i in range(3)]
            mix = letter / tile
            rgb = tuple(int(round(base[i] + (LETTER[i] - base[i]) * mix)) for i in range(3))
            row.append(rgb + (int(round(255 * tile / n)),))
        rows.append(row)
    return rows


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(rows):
    size = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter type None
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def encode_dib(rows):
    """BITMAPINFOHEADER (height doubled for the mask), BGRA rows and the AND
    mask, both bottom-up; mask rows are padded to 32 bits."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    pixels = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def build_icon():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append(encode_png(rows) if size in PNG_SIZES else encode_dib(rows))
    out = bytearray(struct.pack("<HHH", 0, 1, len(SIZES)))
    offset = 6 + 16 * len(SIZES)
    for size, data in zip(SIZES, images):
        # width, height (0 would mean 256), colour count, reserved, planes, bits, size, offset
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: make_icon.py <out.ico>\n")
        return 2
    data = build_icon()
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
