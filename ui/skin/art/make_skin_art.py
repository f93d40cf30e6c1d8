#!/usr/bin/env python3
"""Draws every image of the installer's skin and writes the res/ tree.

All artwork is vector-drawn here (signed distances, one anti-aliased edge
per shape) so that a designer can change a colour, a radius or a shape and
regenerate. The output is byte-for-byte reproducible.

Usage:
  make_skin_art.py OUT_DIR            write OUT_DIR/res/...
  make_skin_art.py --check SKIN_DIR   fail if SKIN_DIR/res differs from a
                                      fresh drawing (the committed images are
                                      the generator's output)
  make_skin_art.py --scale S OUT_DIR  the 2x images drawn at S instead, as
                                      OUT_DIR/res/...@Sx.png (benchmarks)
"""
import base64
import math
import os
import struct
import sys
import tempfile
import zlib

# Palette of the layouts.
BLUE = (0x16, 0x75, 0xFE)
BLUE_HOT = (0x5A, 0x9D, 0xFD)
BLUE_PUSHED = (0x13, 0x65, 0xDB)
BLUE_LIGHT = (0x3D, 0x8B, 0xFF)
BLUE_PALE = (0xEA, 0xF2, 0xFF)
BLUE_TRACK = (0xE3, 0xEB, 0xF8)
INK = (0x28, 0x2A, 0x43)
GREY = (0x60, 0x61, 0x78)
GREY_SOFT = (0x89, 0x91, 0xAF)
GREY_LINE = (0xD3, 0xD8, 0xE4)
WHITE = (0xFF, 0xFF, 0xFF)
ORANGE = (0xFA, 0x9C, 0x1B)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


# --- signed distances (negative inside), in pixels -------------------------

def sd_round_box(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    ox, oy = max(qx, 0.0), max(qy, 0.0)
    return math.hypot(ox, oy) + min(max(qx, qy), 0.0) - r


def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def sd_segment(x, y, ax, ay, bx, by, half_width):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else clamp(((x - ax) * dx + (y - ay) * dy) / length2)
    return math.hypot(x - ax - t * dx, y - ay - t * dy) - half_width


def sd_arc(x, y, cx, cy, radius, a0, a1, half_width):
    """Stroke along the circle from angle a0 to a1 (degrees, counter-clockwise
    on screen, 0 = right), with round ends."""
    angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
    span = (a1 - a0) % 360.0 or 360.0
    if (angle - a0) % 360.0 <= span:
        return abs(math.hypot(x - cx, y - cy) - radius) - half_width
    best = 1e9
    for a in (a0, a0 + span):
        ex = cx + radius * math.cos(math.radians(a))
        ey = cy - radius * math.sin(math.radians(a))
        best = min(best, math.hypot(x - ex, y - ey))
    return best - half_width


def coverage(d):
    return clamp(0.5 - d)


# --- canvas: premultiplied float RGBA --------------------------------------

class Canvas:
    """`width` x `height` in the layout's pixels, drawn `scale` times as
    large: shapes are given in layout pixels and sampled at every drawn
    pixel, so the 2x image of an image is the same drawing, sharper."""

    def __init__(self, width, height, scale=1):
        self.s = scale
        self.w, self.h = int(round(width * scale)), int(round(height * scale))
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(self.w * self.h)]

    def paint(self, sdf, colour, bounds=None, alpha=1.0):
        """Composites the shape `sdf(x, y)` over the canvas. `colour` is an
        RGB tuple or a function (x, y) -> RGB."""
        s = self.s
        if bounds:
            x0, y0, x1, y1 = (v * s for v in bounds)
        else:
            x0, y0, x1, y1 = 0, 0, self.w, self.h
        x0, y0 = max(int(x0), 0), max(int(y0), 0)
        x1, y1 = min(int(math.ceil(x1)), self.w), min(int(math.ceil(y1)), self.h)
        fixed = None if callable(colour) else colour
        for y in range(y0, y1):
            row = y * self.w
            py = (y + 0.5) / s
            for x in range(x0, x1):
                px = (x + 0.5) / s
                # Distances are in layout pixels: one drawn pixel is 1/s.
                a = coverage(sdf(px, py) * s) * alpha
                if a <= 0.0:
                    continue
                c = fixed or colour(px, py)
                p = self.px[row + x]
                k = 1.0 - a
                p[0] = c[0] * a + p[0] * k
                p[1] = c[1] * a + p[1] * k
                p[2] = c[2] * a + p[2] * k
                p[3] = 255.0 * a + p[3] * k

    def paint_mask(self, mask, width, left, top, colour):
        """Composites `colour` through an 8-bit coverage mask `width` drawn
        pixels wide whose top-left corner lies at drawn pixel (left, top)."""
        for i, value in enumerate(mask):
            x, y = left + i % width, top + i // width
            if value == 0 or not (0 <= x < self.w and 0 <= y < self.h):
                continue
            a = value / 255.0
            p = self.px[y * self.w + x]
            k = 1.0 - a
            p[0] = colour[0] * a + p[0] * k
            p[1] = colour[1] * a + p[1] * k
            p[2] = colour[2] * a + p[2] * k
            p[3] = 255.0 * a + p[3] * k

    def rgba_rows(self):
        rows = []
        for y in range(self.h):
            out = bytearray()
            for p in self.px[y * self.w:(y + 1) * self.w]:
                a = p[3]
                if a <= 0.0:
                    out += b"\0\0\0\0"
                    continue
                s = 255.0 / a
                out += bytes((min(255, int(p[0] * s + 0.5)), min(255, int(p[1] * s + 0.5)),
                              min(255, int(p[2] * s + 0.5)), min(255, int(a + 0.5))))
            rows.append(bytes(out))
        return rows


def _chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def png_rgba(canvas):
    rows = canvas.rgba_rows()
    # An image without a see-through pixel (the background) is stored as RGB:
    # the toolkit keeps such an image at three bytes a pixel, or as a palette
    # image when it has no more than 256 colours, kept at one byte a pixel.
    opaque = all(all(a == 255 for a in row[3::4]) for row in rows)
    if opaque:
        rows = [bytes(b for i, b in enumerate(row) if i % 4 != 3) for row in rows]
        indexed = _png_indexed(canvas.w, canvas.h, rows)
        if indexed is not None:
            return indexed
    bpp = 3 if opaque else 4
    # Rows unfiltered or all Sub-filtered, whichever compresses smaller: a
    # smooth wash such as the background is smaller unfiltered, and rows
    # without a filter also decode in a third of the time (no filter pass,
    # long matches).
    plain = zlib.compress(b"".join(b"\x00" + row for row in rows), 9)
    sub = zlib.compress(b"".join(b"\x01" + _sub_filter(row, bpp) for row in rows), 9)
    colour_type = 2 if opaque else 6
    return (b"\x89PNG\r\n\x1a\n"
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, colour_type, 0, 0, 0))
            + _chunk(b"IDAT", plain if len(plain) <= len(sub) else sub) + _chunk(b"IEND", b""))


def _png_indexed(width, height, rgb_rows):
    """The RGB rows as an 8-bit palette image without transparency, the
    colours in the order they first appear; None above 256 colours."""
    index = {}
    raw = bytearray()
    for row in rgb_rows:
        raw.append(0)
        for i in range(0, len(row), 3):
            colour = row[i:i + 3]
            n = index.get(colour)
            if n is None:
                if len(index) == 256:
                    return None
                n = index[colour] = len(index)
            raw.append(n)
    palette = b"".join(sorted(index, key=index.get))
    return (b"\x89PNG\r\n\x1a\n"
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
            + _chunk(b"PLTE", palette)
            + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


def _sub_filter(row, bpp):
    out = bytearray(row)
    for i in range(len(row) - 1, bpp - 1, -1):
        out[i] = (row[i] - row[i - bpp]) & 0xFF
    return bytes(out)


def png_palette(canvas, colour, levels=16):
    """8-bit palette image of one colour at `levels` opacities (tRNS)."""
    palette = b"".join(bytes(colour) for _ in range(levels))
    trns = bytes(int(round(255 * i / (levels - 1))) for i in range(levels))
    raw = bytearray()
    for y in range(canvas.h):
        raw.append(0)
        for p in canvas.px[y * canvas.w:(y + 1) * canvas.w]:
            raw.append(int(round(p[3] / 255.0 * (levels - 1))))
    return (b"\x89PNG\r\n\x1a\n"
            + _chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 3, 0, 0, 0))
            + _chunk(b"PLTE", palette) + _chunk(b"tRNS", trns)
            + _chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + _chunk(b"IEND", b""))


# --- the Lumadeck mark and lettering ---------------------------------------

def draw_mark(c, cx, cy, size, alpha=1.0):
    """Blue rounded square with a white "L" and a spark, as the app icon."""
    half = size / 2.0
    x0, y0 = cx - half, cy - half
    box = (x0 - 1, y0 - 1, x0 + size + 1, y0 + size + 1)
    c.paint(lambda x, y: sd_round_box(x, y, cx, cy, half, half, size * 0.23),
            lambda x, y: mix(BLUE_LIGHT, BLUE, clamp((y - y0) / size)), box, alpha)
    u = size / 100.0
    stroke = 15.5 * u / 2
    # The "L": a stem and a foot with round ends.
    c.paint(lambda x, y: min(
        sd_segment(x, y, x0 + 36 * u, y0 + 29 * u, x0 + 36 * u, y0 + 70 * u, stroke),
        sd_segment(x, y, x0 + 36 * u, y0 + 70 * u, x0 + 66 * u, y0 + 70 * u, stroke)),
        WHITE, box, alpha)
    c.paint(lambda x, y: sd_circle(x, y, x0 + 68 * u, y0 + 34 * u, 7.5 * u), WHITE, box, alpha)


# Glyphs on a unit grid: cap height 1, x-height 0.74, baseline y = 0 (up).
XH = 0.74
SW = 0.15            # stroke width
R = (XH - SW) / 2    # bowl radius
H = SW / 2
GLYPHS = {
    "L": (0.62, [("seg", H, H, H, 1 - H), ("seg", H, H, 0.55, H)]),
    "u": (0.80, [("seg", H, XH - H, H, 0.37), ("arc", 0.37, 0.37, R, 180, 360),
                 ("seg", 0.665, XH - H, 0.665, H)]),
    "m": (1.12, [("seg", H, H, H, XH - H), ("arc", 0.30, 0.44, 0.225, 0, 180),
                 ("seg", 0.525, 0.44, 0.525, H), ("arc", 0.75, 0.44, 0.225, 0, 180),
                 ("seg", 0.975, 0.44, 0.975, H)]),
    "a": (0.80, [("arc", 0.37, 0.37, R, 0, 360), ("seg", 0.665, XH - H, 0.665, H)]),
    "d": (0.80, [("arc", 0.37, 0.37, R, 0, 360), ("seg", 0.665, 1 - H, 0.665, H)]),
    "e": (0.78, [("arc", 0.37, 0.37, R, 0, 318), ("seg", 0.10, 0.37, 0.64, 0.37)]),
    "c": (0.74, [("arc", 0.37, 0.37, R, 48, 312)]),
    "k": (0.68, [("seg", H, H, H, 1 - H), ("seg", 0.12, 0.27, 0.56, XH - H),
                 ("seg", 0.30, 0.43, 0.59, H)]),
    "A": (0.88, [("seg", H, H, 0.44, 1 - H), ("seg", 0.44, 1 - H, 0.805, H),
                 ("seg", 0.22, 0.33, 0.66, 0.33)]),
    "I": (0.25, [("seg", H, H, H, 1 - H)]),
    "S": (0.70, [("arc", 0.35, 0.76, 0.215, 25, 270), ("arc", 0.35, 0.28, 0.235, 205, 90)]),
    "f": (0.48, [("arc", 0.39, 0.80, 0.16, 20, 180), ("seg", 0.23, 0.80, 0.23, H),
                 ("seg", 0.04, XH - H, 0.44, XH - H)]),
    "i": (0.25, [("seg", H, H, H, XH - H), ("dot", H, 0.95, 0.095)]),
    "n": (0.76, [("seg", H, H, H, XH - H), ("arc", 0.37, 0.37, R, 0, 180),
                 ("seg", 0.665, 0.37, 0.665, H)]),
    "s": (0.62, [("arc", 0.30, 0.54, 0.165, 25, 270), ("arc", 0.30, 0.205, 0.175, 205, 90)]),
    "t": (0.50, [("seg", 0.20, 0.94, 0.20, 0.20), ("arc", 0.38, 0.20, 0.18, 180, 300),
                 ("seg", 0.02, XH - H, 0.44, XH - H)]),
    "l": (0.25, [("seg", H, H, H, 1 - H)]),
    " ": (0.30, []),
}
TRACKING = 0.07


def text_width(text, scale):
    return sum((GLYPHS[ch][0] + TRACKING) * scale for ch in text) - TRACKING * scale


def draw_text(c, text, left, baseline, scale, colour):
    x = left
    for ch in text:
        advance, parts = GLYPHS[ch]
        for part in parts:
            kind = part[0]
            if kind == "dot":
                cx, cy, r = x + part[1] * scale, baseline - part[2] * scale, part[3] * scale
                c.paint(lambda px, py, cx=cx, cy=cy, r=r: sd_circle(px, py, cx, cy, r), colour,
                        (cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2))
            elif kind == "seg":
                ax, ay, bx, by = (x + part[1] * scale, baseline - part[2] * scale,
                                  x + part[3] * scale, baseline - part[4] * scale)
                c.paint(lambda px, py, ax=ax, ay=ay, bx=bx, by=by:
                        sd_segment(px, py, ax, ay, bx, by, SW * scale / 2), colour,
                        (min(ax, bx) - scale * 0.2, min(ay, by) - scale * 0.2,
                         max(ax, bx) + scale * 0.2, max(ay, by) + scale * 0.2))
            else:
                cx, cy, r = x + part[1] * scale, baseline - part[2] * scale, part[3] * scale
                c.paint(lambda px, py, cx=cx, cy=cy, r=r, a0=part[4], a1=part[5]:
                        sd_arc(px, py, cx, cy, r, a0, a1, SW * scale / 2), colour,
                        (cx - r - scale * 0.2, cy - r - scale * 0.2,
                         cx + r + scale * 0.2, cy + r + scale * 0.2))
        x += (advance + TRACKING) * scale


# --- the images ------------------------------------------------------------

def background():
    w, h = 1200, 800
    c = Canvas(w, h)
    # Soft white-to-pale-blue wash with two large glows.
    def colour(x, y):
        t = clamp(y / h)
        base = mix((0xFF, 0xFF, 0xFF), (0xEE, 0xF4, 0xFF), t * t)
        g1 = math.exp(-((x - 1150) ** 2 + (y - 820) ** 2) / (2 * 330.0 ** 2))
        g2 = math.exp(-((x - 40) ** 2 + (y + 40) ** 2) / (2 * 260.0 ** 2))
        base = mix(base, (0xD9, 0xE7, 0xFF), 0.55 * g1)
        return mix(base, (0xE8, 0xF1, 0xFF), 0.5 * g2)
    c.paint(lambda x, y: -1.0, colour)
    return c


def logo(scale=1):
    c = Canvas(600, 58, scale)
    scale = 27.0
    mark = 50
    gap = 14
    width = mark + gap + text_width("Lumadeck AI", scale)
    left = (600 - width) / 2
    draw_mark(c, left + mark / 2, 29, mark)
    draw_text(c, "Lumadeck", left + mark + gap, 29 + scale / 2, scale, INK)
    draw_text(c, " AI", left + mark + gap + text_width("Lumadeck", scale) + TRACKING * scale,
              29 + scale / 2, scale, BLUE)
    return c


def pill_button(w, h, top, bottom, radius, lift=True, scale=1):
    c = Canvas(w, h, scale)
    cx, cy = w / 2, h / 2
    c.paint(lambda x, y: sd_round_box(x, y, cx, cy, w / 2, h / 2, radius),
            lambda x, y: mix(top, bottom, clamp(y / h)))
    if lift:  # a faint highlight along the top edge
        c.paint(lambda x, y: max(sd_round_box(x, y, cx, cy, w / 2, h / 2, radius),
                                 -(sd_round_box(x, y, cx, cy + 1, w / 2, h / 2, radius))),
                WHITE, alpha=0.18)
    return c


BUTTON_STATES = [
    (mix(BLUE_LIGHT, BLUE, 0.3), BLUE),
    (mix(BLUE_HOT, WHITE, 0.12), BLUE_HOT),
    (BLUE_PUSHED, mix(BLUE_PUSHED, (0, 0, 0), 0.08)),
]


def back_button(state, scale=1):
    c = Canvas(64, 30, scale)
    if state:
        c.paint(lambda x, y: sd_round_box(x, y, 32, 15, 32, 15, 15),
                BLUE_PALE if state == 1 else mix(BLUE_PALE, BLUE, 0.12))
    colour = (GREY, BLUE, BLUE_PUSHED)[state]
    c.paint(lambda x, y: min(sd_segment(x, y, 29, 9, 23, 15, 1.1),
                             sd_segment(x, y, 23, 15, 29, 21, 1.1),
                             sd_segment(x, y, 23.5, 15, 41, 15, 1.1)), colour)
    return c


def check_box(selected, scale=1):
    c = Canvas(15, 14, scale)
    box = lambda x, y: sd_round_box(x, y, 7, 7, 6.5, 6.5, 2.5)
    if selected:
        c.paint(box, BLUE)
        c.paint(lambda x, y: min(sd_segment(x, y, 3.8, 7.2, 6.1, 9.5, 0.85),
                                 sd_segment(x, y, 6.1, 9.5, 10.4, 4.6, 0.85)), WHITE)
    else:
        c.paint(box, (0xBF, 0xC5, 0xD4))
        c.paint(lambda x, y: sd_round_box(x, y, 7, 7, 5.5, 5.5, 1.6), WHITE)
    return c


def arrow(scale=1):
    c = Canvas(16, 16, scale)
    c.paint(lambda x, y: min(sd_segment(x, y, 6, 4, 10, 8, 0.9),
                             sd_segment(x, y, 10, 8, 6, 12, 0.9)), (0, 0, 0))
    return c


# The consent hint's Chinese words as an 8-bit coverage mask (72 x 13),
# zlib-compressed: drawn once in WenQuanYi Micro Hei at 12 px, the face the
# layouts' Chinese text falls back to, with
#   convert -size 80x16 xc:black -font wqy-microhei.ttc -pointsize 12
#     -fill white -annotate +1+12 '请先同意协议' -colorspace gray -trim gray:-
# and kept here so that the drawing needs no font and stays reproducible.
CONSENT_HINT_WIDTH = 72
CONSENT_HINT_MASK = zlib.decompress(base64.b64decode(
    "eNpjYCAHcDBhCJllAAmBBxAO5xqmhAnYtUaXQGiRO0Bimw2YLWYAJIz1wWzZt4p7zpz/eebMGWYG"
    "hpgdDDBz7jx7AgbPgPrCzry/euHqmc8XJ0HN2QUxx/GJIAOD6RmIhgpL7YSsNwkJtgwMTGc/PXn3"
    "Gag5BmiOCNx+JhmZeb0yMtE3ZGV4QfyYM59unDkOkpzkbRnBcMYkopuBkYWFwbql+0NLSwgDQ+4V"
    "JoR7RG6CnHMHqI9nCRz46D3780DU4FyMwTugtUC9JnsZ1Li6Khhirvy22bBh67cNGzbYMPgB3YQw"
    "Byk81p+BAB4wX4TvjDbDew6Ggiu/GZgeSDMwnLUHqnnCqecAAjqcEiAHgP31RBlojvXLJ09emoPN"
    "uRPmAQIvBcDmdNQ+EmL9ewikl4GhsYdB8w0LmN1wfM6cOWfA8aFxncFhD9Q9DhsYGLbYQMzJSQCB"
    "N2BzWB9bvWAQfnZTGWyO4HP1la0MEHPOAH1+AWxO3Aas5hw+dAAE7vOBzLHZEbySQet6exLYHIbE"
    "x6BYA7KTOqYAvTUXZA7LhSiwOYscgOZYgjxoCjKHOydAzy6RgcEkHewvjksODJ4HOEB6Tc0Ywv/t"
    "BTEZHi0G++tcMQOD6PrjLAwOhxmYLpvBw1n6NgPDrPrpCRJFDO1+92SA5jBNnS/J0DkD7IbrOo0f"
    "vFYcVwOytVgbChgY9r6wZ2C7vYQfmDAffXi/lxVqjtyrj5MZeBeypb55+uTdU7Ucb6A5fnPZpr67"
    "qwuSTlTfDIw6pvqPKihpnx2JLcJIVE6TYwaRCgwAKI8HmQ=="))


# The same words at 24 px for the 2x image (142 x 23), trimmed from
#   convert -size 160x32 xc:black -font wqy-microhei.ttc -pointsize 24
#     -fill white -annotate +2+24 '请先同意协议' -colorspace gray -trim gray:-
# and placed on the 1x image's baseline.
CONSENT_HINT_2X_WIDTH = 142
CONSENT_HINT_2X_MASK = zlib.decompress(base64.b64decode(
    "eNqtlntsVEUUxk+7S23p5ZG6LUUERErB8iogGBQFhRCgCASK4ZWoqeATIsWAKOAfRK1aECKPSoCg"
    "bKkaqSsQCFoQeTa8hFhTUqAUWuQRoGC3sNtt7+fM3Ll7Z9otkcQv2Tvnntk793fnnDMzRPQ02Vr0"
    "GWlKjmKXjEWP0QPokexPdMc7KxKk8V131d9yujRiprzleL/HLNusqtcHKrnCQNZjhOpbXdREn6v9"
    "XYIYrQ2yD/JrCjBEcbtO4zVp/o7hYXcW7nZjr1QlX5+GMmpCcxxNVCQ6bvgtNaBOWmN1mh80GpqM"
    "e90sazCKHfdOFNKMPC6/KZq8HlbHGnwQiaazoamPpNno9dbgsFeoEPB5vQN0mu06DW3CdmkVg2XL"
    "81lduZ1unm8bKVKJtdjv8/kqcMgnVCBpPHo4UyQN0wLstIx5OKZHakJOTs4FeNk1p5vd0aH2gEHL"
    "riUSzcZqoq2YKNwZMUSb+dSaEDO82Pr3ukYB8ds00erUSBoXt5Numb14m3AFY3kbR2QYB5BmuPOc"
    "YZwc6cl+uZhE1KNyCVEpngj3zOETXGuKec4UnoENof7JTPmYnCyUZNMMURkNi2YUIugUkWW80i8z"
    "M7MECzMzf8VQbWZfxCpZWaFQC8pewRQfoabiy5AnjCZ54+mlFlSsRdM9N4LmEhUVVeNg0Uj+5GH0"
    "ZtmFZ8Qw3/DPNojaBK+6hWM4TssS8cyxikBGyl/BelMrryc2Q9NM3rTUs9toXOF/oAvRtxgkburF"
    "e5lRiPHCsRxsoWjj8eyGZ4xX01re3U5O6X+mOdMoTipN2wWd6BwSeJkP6yim3jB2iZHGYbf4WxmG"
    "iXZH4/G5WodDcRknbXOypHGV2PpJo/lSidIdjeZ1/Ez3eBlsQ6hAdljvdV/CsyLvbrkd79vKQA8z"
    "pydSVr4nadwwrZCiRKMZPcLRVY3mIKYm8j/THgSDHpWGZmI/u+5FjuI9iFq5gtYjhXtF6JNwm12z"
    "sMnKhBZhmnPiSaMRjV+RqdKkojZ+BH5kd8ewBe9qNO6zyKIxCLTXaB6VTxdZNNaKgFJ2nYH1et40"
    "RxOrhLpCpdmIDbQI2SI9nsM+jYYy8E+/v/n6p9LkyThdVGhmwvcgNM3lTae6ui50BE+yu1uI+6s+"
    "Qc/XdQigvBXdL1Jya3nfoYlSaC6I9fBxjeaEX5dD0/PE19RDbMEPIUC519J1GqMazha2A4lvuCJG"
    "KrUB3R2anuc/DNPYUmlSqEVbthf0tZZySproRCrKYKU9n910xSVKig3PwpSP+FeuZQOtdGjWYHqk"
    "SLn24jdyaAaLgHOaaJ+tlQ7NaHP+BKyg2Ashsdq5y81hyuo3ClUtWTMSR8h577S6ywlk+IAtAeTH"
    "2V7sjY4QKfcG1A9UaCai4D6rX+sKcwCnYbnGsrXX9rQpOB8Tpul6g++OfHPfrNAEa9KpfynMhZQR"
    "wKnewpuPM+2UmiqGOGdQn/3APGFNxzaWM9FbsKQJDfMPFYupaxfW0njksyzgWTGLpf8hvGnTpF1m"
    "635Ge4o5irnOKRLXn4pbWgc/D+3gawh+zDeTuNwO4QrPLfkTQR7XmN0m6rOtx14A7lysugsMbEwT"
    "U3uzMoDlzJqEs61oEFBxorj4ZGUNMJvNZUW0RfOSH1/wz6ypxt3Ozll0aQo/tRxNtc7TvwDL7C5J"
    "M64qWD5NOBY37Oor+9yrLgbM4NV9rzbdpwpvhm5vFQW7gJ1Wor4quxMCGgLV5YXxFP1pqpyblOP8"
    "86fuuR48NVIPs6c0221P88tlyc2e/d0dI/tT0130PypKs/8FdNMdqw=="))


def tip_label(scale=1):
    # A hint bubble pointing down at the licence box, with a shield mark.
    c = Canvas(120, 36, scale)
    body = lambda x, y: sd_round_box(x, y, 60, 14.5, 59.5, 13.5, 7)
    tail = lambda x, y: _triangle(x, y, (14, 27), (26, 27), (18, 35))
    c.paint(lambda x, y: min(body(x, y), tail(x, y)), BLUE_PALE)
    # Shield with a tick.
    c.paint(lambda x, y: min(sd_round_box(x, y, 22, 11, 7, 5, 2.0),
                             _triangle(x, y, (15, 13), (29, 13), (22, 23.5))), BLUE)
    c.paint(lambda x, y: min(sd_segment(x, y, 18.6, 13.2, 21.2, 15.8, 0.9),
                             sd_segment(x, y, 21.2, 15.8, 25.8, 10.6, 0.9)), WHITE)
    # "请先同意协议" (please agree first) beside it.
    if scale == 1:
        c.paint_mask(CONSENT_HINT_MASK, CONSENT_HINT_WIDTH, 38, 8, BLUE_PUSHED)
    elif scale != 2:
        raise ValueError("the consent hint's words exist at 1x and 2x only")
    else:
        c.paint_mask(CONSENT_HINT_2X_MASK, CONSENT_HINT_2X_WIDTH, 77, 18, BLUE_PUSHED)
    return c


def _triangle(x, y, a, b, c):
    """Signed distance to a triangle (exact outside, approximate inside)."""
    def edge(p, q):
        ex, ey = q[0] - p[0], q[1] - p[1]
        t = clamp(((x - p[0]) * ex + (y - p[1]) * ey) / (ex * ex + ey * ey))
        return math.hypot(x - p[0] - ex * t, y - p[1] - ey * t)
    d = min(edge(a, b), edge(b, c), edge(c, a))
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    inside = (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return -d if inside else d


def edit_frame(scale=1):
    c = Canvas(340, 36, scale)
    c.paint(lambda x, y: sd_round_box(x, y, 170, 18, 170, 18, 4), GREY_LINE)
    c.paint(lambda x, y: sd_round_box(x, y, 170, 18, 169, 17, 3), WHITE)
    return c


def progress_track(scale=1):
    c = Canvas(410, 8, scale)
    c.paint(lambda x, y: sd_round_box(x, y, 205, 4, 205, 4, 4), BLUE_TRACK)
    return c


def progress_fill(scale=1):
    c = Canvas(520, 8, scale)
    c.paint(lambda x, y: sd_round_box(x, y, 260, 4, 260, 4, 4),
            lambda x, y: mix(BLUE_HOT, BLUE, clamp(x / 520)))
    return c


def finished(scale=1):
    c = Canvas(80, 80, scale)
    c.paint(lambda x, y: sd_circle(x, y, 40, 40, 39.5), BLUE_PALE)
    c.paint(lambda x, y: sd_circle(x, y, 40, 40, 30),
            lambda x, y: mix(BLUE_LIGHT, BLUE, clamp((y - 10) / 60)))
    c.paint(lambda x, y: min(sd_segment(x, y, 27, 41, 36, 50, 3.2),
                             sd_segment(x, y, 36, 50, 53, 32, 3.2)), WHITE)
    return c


def animation_frame(frame, frames=25, scale=1):
    c = Canvas(160, 160, scale)
    t = frame / frames
    # Track ring and a comet arc going round clockwise.
    c.paint(lambda x, y: abs(math.hypot(x - 80, y - 80) - 66) - 4.5, BLUE_TRACK)
    head = 90.0 - 360.0 * t
    length = 120.0
    def comet(x, y):
        angle = math.degrees(math.atan2(80 - y, x - 80))
        behind = (angle - head) % 360.0  # 0 at the head, growing along the tail
        return behind
    def comet_colour(x, y):
        return mix(BLUE_HOT, BLUE, clamp(1.0 - comet(x, y) / length))
    def comet_shape(x, y):
        ring = abs(math.hypot(x - 80, y - 80) - 66) - 4.5
        behind = comet(x, y)
        if behind <= length:
            return ring
        # round head
        hx = 80 + 66 * math.cos(math.radians(head))
        hy = 80 - 66 * math.sin(math.radians(head))
        return math.hypot(x - hx, y - hy) - 4.5
    # The tail fades: paint in slices of decreasing opacity.
    steps = 12
    for i in range(steps):
        lo, hi = length * i / steps, length * (i + 1) / steps
        fade = (1.0 - i / steps) ** 1.6
        c.paint(lambda x, y, lo=lo, hi=hi: comet_shape(x, y)
                if lo <= comet(x, y) < hi or (i == 0 and comet(x, y) > length) else 1e9,
                comet_colour, alpha=fade)
    # The mark breathes gently; its spark twinkles.
    pulse = 1.0 + 0.045 * math.sin(2 * math.pi * t)
    glow = 0.10 + 0.08 * (0.5 + 0.5 * math.sin(2 * math.pi * t))
    c.paint(lambda x, y: sd_circle(x, y, 80, 80, 46 * pulse), BLUE, alpha=glow * 0.6)
    draw_mark(c, 80, 80, 64 * pulse)
    return c


def title_button(kind, state, scale=1):
    c = Canvas(24, 24, scale)
    if state:
        c.paint(lambda x, y: sd_round_box(x, y, 12, 12, 12, 12, 6),
                (0xEC, 0xEF, 0xF6) if state == 1 else (0xDD, 0xE2, 0xEE))
    colour = (GREY, INK, INK)[state]
    if kind == "min":
        c.paint(lambda x, y: sd_segment(x, y, 7, 12, 17, 12, 0.9), colour)
    else:
        c.paint(lambda x, y: min(sd_segment(x, y, 7.5, 7.5, 16.5, 16.5, 0.9),
                                 sd_segment(x, y, 16.5, 7.5, 7.5, 16.5, 0.9)), colour)
    return c


def tip_close(state, scale=1):
    c = Canvas(24, 24, scale)
    colour = ((0x99, 0x9C, 0xAD), GREY, INK)[state]
    if state:
        c.paint(lambda x, y: sd_circle(x, y, 12, 12, 11), (0xE6, 0xE9, 0xF0),
                alpha=0.7 if state == 1 else 1.0)
    c.paint(lambda x, y: min(sd_segment(x, y, 8, 8, 16, 16, 0.85),
                             sd_segment(x, y, 16, 8, 8, 16, 0.85)), colour)
    return c


def tip_icon(kind, scale=1):
    c = Canvas(40, 40, scale)
    base = ORANGE if kind == "warn" else BLUE
    c.paint(lambda x, y: sd_circle(x, y, 20, 20, 19.5),
            lambda x, y: mix(mix(base, WHITE, 0.18), base, clamp(y / 40)))
    if kind == "network":
        for r in (13.0, 8.5, 4.0):
            c.paint(lambda x, y, r=r: sd_arc(x, y, 20, 27, r, 45, 135, 1.4), WHITE)
        c.paint(lambda x, y: sd_circle(x, y, 20, 27, 1.9), WHITE)
    elif kind == "quest":
        c.paint(lambda x, y: min(sd_arc(x, y, 20, 15.5, 5.2, 300, 180, 1.6),
                                 sd_segment(x, y, 22.6, 20.0, 20, 22.4, 1.6),
                                 sd_segment(x, y, 20, 22.4, 20, 24.0, 1.6)), WHITE)
        c.paint(lambda x, y: sd_circle(x, y, 20, 29.2, 1.9), WHITE)
    else:
        c.paint(lambda x, y: sd_segment(x, y, 20, 11, 20, 23, 1.8), WHITE)
        c.paint(lambda x, y: sd_circle(x, y, 20, 29, 2.0), WHITE)
    return c


def _jobs():
    """(path, drawing, arguments, kind) for every image at 1x; the
    background is already drawn at twice the window's size."""
    jobs = [("res/mainWnd/bg%d.png" % i, "background", (), "rgba") for i in range(1, 5)]
    jobs.append(("res/mainWnd/logo.png", "logo", (), "rgba"))
    for i, (top, bottom) in enumerate(BUTTON_STATES, 1):
        jobs.append(("res/mainWnd/installBtn%d.png" % i, "pill_button", (200, 46, top, bottom, 23), "rgba"))
        jobs.append(("res/mainWnd/experienceBtn%d.png" % i, "pill_button", (200, 46, top, bottom, 23), "rgba"))
        jobs.append(("res/mainWnd/chDirBtn%d.png" % i, "pill_button", (81, 36, top, bottom, 5), "rgba"))
        jobs.append(("res/mainWnd/backBtn%d.png" % i, "back_button", (i - 1,), "rgba"))
    jobs.append(("res/mainWnd/Cb1.png", "check_box", (False,), "rgba"))
    jobs.append(("res/mainWnd/Cb2.png", "check_box", (True,), "rgba"))
    jobs.append(("res/mainWnd/customeBtn1.png", "arrow", (), "grey"))
    jobs.append(("res/mainWnd/customeBtn2.png", "arrow", (), "ink"))
    jobs.append(("res/mainWnd/tipLbl.png", "tip_label", (), "rgba"))
    jobs.append(("res/mainWnd/installDirEdit.png", "edit_frame", (), "rgba"))
    jobs.append(("res/mainWnd/installPrg1.png", "progress_track", (), "rgba"))
    jobs.append(("res/mainWnd/installPrg2.png", "progress_fill", (), "rgba"))
    jobs.append(("res/mainWnd/finished.png", "finished", (), "rgba"))
    for f in range(25):
        jobs.append(("res/mainWnd/installBtnAnimate/%03d.png" % f, "animation_frame", (f,), "rgba"))
    for i in range(1, 4):
        jobs.append(("res/common/minbtn%d.png" % i, "title_button", ("min", i - 1), "rgba"))
        jobs.append(("res/common/closebtn%d.png" % i, "title_button", ("close", i - 1), "rgba"))
        jobs.append(("res/common/closebtnM_%d.png" % i, "tip_close", (i - 1,), "rgba"))
    for kind, name in (("network", "icoNetwork"), ("quest", "icoQuest"), ("warn", "icoWarn")):
        jobs.append(("res/MessageBoxWnd/%s.png" % name, "tip_icon", (kind,), "rgba"))
    # Every image also at twice the size, as "name@2x.png", which the
    # toolkit takes above 100 %; not the background, already drawn at twice
    # the window's size, nor the 25 animation frames, whose 2x drawings
    # would add 268 KB to the installer (184 KB stored unfiltered): above
    # 100 % they are scaled up smoothly from 1x.
    doubled = [(path[:-4] + "@2x.png", drawing, args, kind, 2)
               for path, drawing, args, kind in jobs
               if drawing not in ("background", "animation_frame")]
    return [job + (1,) for job in jobs] + doubled


def _render(job):
    path, drawing, args, kind, scale = job
    if drawing == "background":
        canvas = background()
    else:
        canvas = globals()[drawing](*args, scale=scale)
    if kind == "rgba":
        return path, png_rgba(canvas)
    return path, png_palette(canvas, GREY if kind == "grey" else INK)


def images():
    """(path, PNG bytes) for every image of the skin."""
    jobs = _jobs()
    rendered = {}
    # The background is the same file four times: drawn once.
    workers = min(4, os.cpu_count() or 1)
    unique = []
    for job in jobs:
        if job[1] == "background" and any(j[1] == "background" for j in unique):
            continue
        unique.append(job)
    if workers > 1:
        import multiprocessing
        with multiprocessing.Pool(workers) as pool:
            done = pool.map(_render, unique, chunksize=1)
    else:
        done = [_render(job) for job in unique]
    by_path = dict(done)
    background_png = next(data for path, data in done if "/bg" in path)
    for job in jobs:
        rendered[job[0]] = background_png if job[1] == "background" else by_path[job[0]]
    return sorted(rendered.items())


def write_tree(root):
    for path, data in images():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def check_tree(skin_dir):
    stale = []
    wanted = set()
    for path, data in images():
        wanted.add(path)
        try:
            with open(os.path.join(skin_dir, path), "rb") as f:
                if f.read() != data:
                    stale.append(path)
        except OSError:
            stale.append(path)
    for base, _, files in os.walk(os.path.join(skin_dir, "res")):
        for name in files:
            rel = os.path.relpath(os.path.join(base, name), skin_dir).replace(os.sep, "/")
            if rel not in wanted:
                stale.append(rel + " (not drawn by the generator)")
    for path in stale:
        print("stale: " + path)
    if stale:
        print("run: ui/skin/art/make_skin_art.py ui/skin")
        return 1
    print("%d images up to date" % len(wanted))
    return 0


def write_scaled(scale, root):
    """Every doubled image drawn at `scale` instead, as name@<scale>x.png
    (not the consent hint, whose words exist at 1x and 2x only): what the
    skin benchmark weighs against the 2x images."""
    jobs = [(path.replace("@2x.png", "@%gx.png" % scale), drawing, args, kind, scale)
            for path, drawing, args, kind, s in _jobs()
            if s == 2 and drawing != "tip_label"]
    import multiprocessing
    with multiprocessing.Pool(min(4, os.cpu_count() or 1)) as pool:
        done = pool.map(_render, jobs, chunksize=1)
    for path, data in done:
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        return check_tree(argv[2])
    if len(argv) == 4 and argv[1] == "--scale":
        write_scaled(float(argv[2]), argv[3])
        return 0
    if len(argv) == 2:
        write_tree(argv[1])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
