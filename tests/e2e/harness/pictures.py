"""The splash bitmap, and how a screenshot is judged: where the splash is,
and which colours given pixels have. A screen is (width, height, RGB bytes)."""

import struct

from .common import HarnessError

SPLASH_BORDER = (255, 0, 204)   # 4 px frame
SPLASH_MARKER = (255, 128, 0)   # 12 x 12 block in the top left corner
SPLASH_GRID = (255, 255, 0)     # a line every 20 px (columns and rows 10, 30, ...)
SPLASH_FILL = (0, 96, 160)
# Under this share of its pixels left at its place, the splash counts as gone.
SPLASH_GONE_SHARE = 0.02


def splash_pixel(x, y, width, height):
    if x < 4 or y < 4 or x >= width - 4 or y >= height - 4:
        return SPLASH_BORDER
    if x < 16 and y < 16:
        return SPLASH_MARKER  # not symmetric: a flipped or mirrored image fails
    if x % 20 == 10 or y % 20 == 10:
        return SPLASH_GRID
    return SPLASH_FILL


def splash_rows(width, height):
    """The picture as it should appear on screen: one RGB byte string per
    row, top row first."""
    return [b"".join(bytes(splash_pixel(x, y, width, height)) for x in range(width))
            for y in range(height)]


def splash_bmp(width, height):
    """The picture as a 24-bit BMP file (rows bottom-up, BGR, each row padded
    to four bytes)."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for row in reversed(splash_rows(width, height)):
        bgr = bytearray(row)
        bgr[0::3], bgr[2::3] = row[2::3], row[0::3]
        rows.append(bytes(bgr) + b"\0" * (stride - width * 3))
    body = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(body), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(body), 0, 0, 14 + len(info))
    return head + info + body


def centred_origin(screen, size):
    """Where the launcher puts a window of this size: (screen - size) / 2,
    truncated toward zero as in C."""
    return int((screen[0] - size[0]) / 2), int((screen[1] - size[1]) / 2)


def read_ppm(data):
    """(width, height, RGB bytes) of a binary PPM (P6, maxval 255)."""
    fields, p = [], 0
    while len(fields) < 4:
        while data[p:p + 1].isspace():
            p += 1
        if data[p:p + 1] == b"#":
            p = data.index(b"\n", p)
            continue
        start = p
        while not data[p:p + 1].isspace():
            p += 1
        fields.append(data[start:p])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise HarnessError(f"unexpected screenshot format {fields}")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[p + 1:p + 1 + width * height * 3]
    if len(pixels) != width * height * 3:
        raise HarnessError("screenshot shorter than its header says")
    return width, height, pixels


def find_picture(screen, rows):
    """Top left corners of every place where the picture appears whole on
    the screen."""
    width, height, pixels = screen
    line = width * 3
    found, at = [], pixels.find(rows[0])
    while at >= 0:
        y, offset = divmod(at, line)
        if offset % 3 == 0 and offset + len(rows[0]) <= line and y + len(rows) <= height:
            if all(pixels[(y + i) * line + offset:(y + i) * line + offset + len(r)] == r
                   for i, r in enumerate(rows)):
                found.append((offset // 3, y))
        at = pixels.find(rows[0], at + 1)
    return found


def matching_share(screen, rows, origin):
    """The share of the picture's pixels that the screen shows unchanged at origin."""
    width, height, pixels = screen
    x0, y0 = origin
    same = total = 0
    for i, row in enumerate(rows):
        y = y0 + i
        for x in range(len(row) // 3):
            total += 1
            if 0 <= y < height and 0 <= x0 + x < width:
                p = (y * width + x0 + x) * 3
                same += pixels[p:p + 3] == row[3 * x:3 * x + 3]
    return same / total if total else 0.0


def splash_state(screen, size):
    """'shown' (whole and centred), 'gone' (nowhere, nothing left at its
    place) or 'other' with a description of what is on screen instead."""
    rows = splash_rows(*size)
    origin = centred_origin(screen[:2], size)
    places = find_picture(screen, rows)
    if places == [origin]:
        return "shown", ""
    share = matching_share(screen, rows, origin)
    if not places and share < SPLASH_GONE_SHARE:
        return "gone", ""
    where = f"whole at {places}" if places else "nowhere whole"
    return "other", f"splash {where}, expected at {origin}; {share:.0%} of its pixels at that place"


def screen_verdict(step, screen, splash_size):
    """What a screenshot shows that the step does not expect ("" when it
    shows what the step expects)."""
    problems = []
    if "splash" in step:
        state, detail = splash_state(screen, splash_size)
        if state != step["splash"]:
            problems.append(f"splash not {step['splash']} ({state}{': ' + detail if detail else ''})")
    width, height, pixels = screen
    for px in step.get("pixels", []):
        x, y = px["x"], px["y"]
        inside = 0 <= x < width and 0 <= y < height
        got = pixels[(y * width + x) * 3:(y * width + x) * 3 + 3].hex() if inside else None
        if got != px["rgb"].lower():
            problems.append(f"pixel ({x}, {y}) is {got}, expected {px['rgb'].lower()}")
    return "; ".join(problems)
