#!/usr/bin/env python3
"""Draws the small pictures that the Tango icon set lacks (check boxes, arrows, online states,
file states, header buttons, the dark tray frames and the about-window logo) and writes them as
PNG files next to this script. Standard library only; the output is byte-for-byte reproducible.

    python3 resources/icons/draw-icons.py
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SUPERSAMPLE = 4  # samples per pixel and axis for edge smoothing


# ---------------------------------------------------------------------------------------------
# PNG output


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) floats in 0..1 (straight alpha)."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw.extend(round(max(0.0, min(1.0, v)) * 255) for v in (r, g, b, a))
    data = b"\x89PNG\r\n\x1a\n"
    data += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    data += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


# ---------------------------------------------------------------------------------------------
# Shapes: each knows its bounding box and whether a point lies inside.


class Shape:
    def __init__(self, bbox, inside):
        self.bbox = bbox  # (x0, y0, x1, y1)
        self.inside = inside

    def __or__(self, other):
        a, b = self.bbox, other.bbox
        box = (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))
        return Shape(box, lambda x, y: self.inside(x, y) or other.inside(x, y))

    def __and__(self, other):
        return Shape(self.bbox, lambda x, y: self.inside(x, y) and other.inside(x, y))

    def __sub__(self, other):
        return Shape(self.bbox, lambda x, y: self.inside(x, y) and not other.inside(x, y))


def rect(x0, y0, x1, y1):
    return Shape((x0, y0, x1, y1), lambda x, y: x0 <= x <= x1 and y0 <= y <= y1)


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return Shape((x0, y0, x1, y1), inside)


def circle(cx, cy, r):
    return Shape(
        (cx - r, cy - r, cx + r, cy + r), lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    )


def capsule(ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= r * r

    box = (min(ax, bx) - r, min(ay, by) - r, max(ax, bx) + r, max(ay, by) + r)
    return Shape(box, inside)


def polyline(points, r):
    shape = capsule(*points[0], *points[1], r)
    for a, b in zip(points[1:], points[2:]):
        shape = shape | capsule(*a, *b, r)
    return shape


def polygon(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def inside(x, y):
        result = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return Shape((min(xs), min(ys), max(xs), max(ys)), inside)


def arc(cx, cy, radius, half_width, start_deg=-180.0, end_deg=180.0):
    """A ring of the given radius, limited to the angles start..end (degrees, y pointing down,
    0 = right, 90 = down)."""

    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if abs(d - radius) > half_width:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx))
        return start_deg <= a <= end_deg or (end_deg >= 180.0 and a <= end_deg - 360.0)

    outer = radius + half_width
    return Shape((cx - outer, cy - outer, cx + outer, cy + outer), inside)


# ---------------------------------------------------------------------------------------------
# Painting


def rgb(hex_text, alpha=1.0):
    v = int(hex_text.lstrip("#"), 16)
    return ((v >> 16) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, alpha)


def vertical_gradient(top, bottom, y0, y1):
    def colour(x, y):
        t = max(0.0, min(1.0, (y - y0) / ((y1 - y0) or 1)))
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))

    return colour


def horizontal_gradient(left, right, x0, x1):
    def colour(x, y):
        t = max(0.0, min(1.0, (x - x0) / ((x1 - x0) or 1)))
        return tuple(a + (b - a) * t for a, b in zip(left, right))

    return colour


class Canvas:
    """A picture of width x height pixels; shapes are given in design units, `scale` pixels per
    unit (so one 16-unit design serves 16 and 32 pixel icons)."""

    def __init__(self, width, height, scale=1.0):
        self.width, self.height, self.scale = width, height, scale
        self.pixels = [[(0.0, 0.0, 0.0, 0.0)] * width for _ in range(height)]

    def fill(self, shape, colour):
        paint = colour if callable(colour) else (lambda x, y: colour)
        s = self.scale
        x0 = max(0, int(math.floor(shape.bbox[0] * s)))
        y0 = max(0, int(math.floor(shape.bbox[1] * s)))
        x1 = min(self.width, int(math.ceil(shape.bbox[2] * s)) + 1)
        y1 = min(self.height, int(math.ceil(shape.bbox[3] * s)) + 1)
        n = SUPERSAMPLE
        for py in range(y0, y1):
            row = self.pixels[py]
            for px in range(x0, x1):
                hits = 0
                for sy in range(n):
                    uy = (py + (sy + 0.5) / n) / s
                    for sx in range(n):
                        if shape.inside((px + (sx + 0.5) / n) / s, uy):
                            hits += 1
                if hits == 0:
                    continue
                r, g, b, a = paint((px + 0.5) / s, (py + 0.5) / s)
                a *= hits / (n * n)
                br, bg, bb, ba = row[px]
                out_a = a + ba * (1.0 - a)
                if out_a <= 0.0:
                    continue
                k = ba * (1.0 - a)
                row[px] = (
                    (r * a + br * k) / out_a,
                    (g * a + bg * k) / out_a,
                    (b * a + bb * k) / out_a,
                    out_a,
                )

    def save(self, name):
        write_png(os.path.join(HERE, name + ".png"), self.width, self.height, self.pixels)


# Tango palette
BLUE_LIGHT, BLUE, BLUE_DARK = rgb("#729fcf"), rgb("#3465a4"), rgb("#204a87")
GREEN_LIGHT, GREEN, GREEN_DARK = rgb("#8ae234"), rgb("#73d216"), rgb("#4e9a06")
RED_LIGHT, RED, RED_DARK = rgb("#ef2929"), rgb("#cc0000"), rgb("#a40000")
ORANGE_LIGHT, ORANGE, ORANGE_DARK = rgb("#fcaf3e"), rgb("#f57900"), rgb("#ce5c00")
GREY_DARK, GREY = rgb("#2e3436"), rgb("#555753")
WHITE = rgb("#ffffff")


# ---------------------------------------------------------------------------------------------
# The pictures


def checkbox(name, checked):
    c = Canvas(16, 16)
    c.fill(rounded_rect(1.5, 1.5, 14.5, 14.5, 2.0), rgb("#5c7aa6"))
    c.fill(
        rounded_rect(2.5, 2.5, 13.5, 13.5, 1.2),
        vertical_gradient(WHITE, rgb("#dde3ea"), 2.5, 13.5),
    )
    if checked:
        c.fill(polyline([(4.6, 8.2), (7.0, 10.8), (11.6, 4.9)], 1.05), BLUE_DARK)
    c.save(name)


def state_disc(name, size, light, base, dark, symbol):
    c = Canvas(size, size, size / 16.0)
    c.fill(circle(8, 8, 7.0), dark)
    c.fill(circle(8, 8, 6.0), vertical_gradient(light, base, 2.0, 14.0))
    c.fill(circle(8, 5.6, 3.4) & circle(8, 8, 6.0), rgb("#ffffff", 0.35))
    if symbol == "bar":
        c.fill(rounded_rect(4.2, 6.9, 11.8, 9.1, 0.6), WHITE)
    elif symbol == "clock":
        c.fill(capsule(8, 8.3, 8, 4.4, 0.75) | capsule(8, 8.3, 10.8, 9.9, 0.75), WHITE)
    elif symbol == "tick":
        c.fill(polyline([(5.0, 8.2), (7.2, 10.4), (11.0, 5.6)], 0.9), WHITE)
    c.save(name)


def triangle_icon(name, points, colour, width=16, height=16):
    c = Canvas(width, height)
    c.fill(polygon(points), colour)
    c.save(name)


def file_state(name, kind):
    c = Canvas(10, 16)
    if kind == "received":
        c.fill(rect(3.6, 3.0, 6.4, 9.0) | polygon([(0.8, 8.4), (9.2, 8.4), (5.0, 13.2)]), BLUE)
    else:
        c.fill(polyline([(1.6, 8.6), (4.0, 11.4), (8.4, 4.6)], 1.15), GREEN_DARK)
    c.save(name)


def drop_button(name, top, bottom, border):
    c = Canvas(17, 17)
    c.fill(rounded_rect(0.5, 0.5, 16.5, 16.5, 3.0), border)
    c.fill(rounded_rect(1.5, 1.5, 15.5, 15.5, 2.2), vertical_gradient(top, bottom, 1.5, 15.5))
    c.fill(polygon([(5.0, 7.0), (12.0, 7.0), (8.5, 11.0)]), GREY_DARK)
    c.save(name)


def close_cross(name):
    c = Canvas(16, 16)
    c.fill(capsule(4.5, 4.5, 11.5, 11.5, 0.95) | capsule(11.5, 4.5, 4.5, 11.5, 0.95), GREY)
    c.save(name)


def blank(name, size):
    Canvas(size, size).save(name)


def logo(name):
    """The about window's 300 x 60 banner: a speech bubble and the product name."""
    c = Canvas(300, 60)
    c.fill(rounded_rect(0, 0, 300, 60, 6.0), horizontal_gradient(BLUE_DARK, BLUE_LIGHT, 0, 300))
    c.fill(rounded_rect(0, 0, 300, 60, 6.0) & rect(0, 0, 300, 30), rgb("#ffffff", 0.10))
    # Speech bubble with three dots.
    c.fill(rounded_rect(12, 10, 58, 42, 9.0) | polygon([(20, 38), (34, 38), (16, 53)]), WHITE)
    for x in (25, 35, 45):
        c.fill(circle(x, 26, 3.2), BLUE)
    # "Brevio" from strokes of 5 pixels: cap height 14..44, x height 24..44.
    w = 2.5
    letters = (
        # B
        capsule(74.5, 16.5, 74.5, 41.5, w)
        | capsule(74.5, 16.5, 80.0, 16.5, w)
        | capsule(74.5, 29.0, 81.0, 29.0, w)
        | capsule(74.5, 41.5, 81.0, 41.5, w)
        | arc(80.0, 22.75, 6.25, w, -90.0, 90.0)
        | arc(81.0, 35.25, 6.25, w, -90.0, 90.0)
        # r
        | capsule(98.5, 26.5, 98.5, 41.5, w)
        | arc(106.0, 34.0, 7.5, w, -180.0, -55.0)
        # e
        | (arc(124.0, 34.0, 7.5, w) - arc(124.0, 34.0, 7.5, w + 0.1, 12.0, 55.0))
        | rect(116.0, 32.2, 132.0, 35.8)
        # v
        | capsule(142.5, 26.5, 149.0, 41.5, w)
        | capsule(149.0, 41.5, 155.5, 26.5, w)
        # i
        | capsule(165.5, 27.0, 165.5, 41.5, w)
        | circle(165.5, 18.5, 3.0)
        # o
        | arc(182.0, 34.0, 7.5, w)
    )
    c.fill(letters, WHITE)
    c.save(name)


def main():
    checkbox("U_CHECKBOX_CHECKED", True)
    checkbox("U_CHECKBOX_UNCHECKED", False)

    states = (
        ("PRESENT", GREEN_LIGHT, GREEN, GREEN_DARK, "tick"),
        ("BUSY", RED_LIGHT, RED, RED_DARK, "bar"),
        ("AWAY", ORANGE_LIGHT, ORANGE, ORANGE_DARK, "clock"),
    )
    for state, light, base, dark, symbol in states:
        state_disc("ONLINESTATE_" + state, 16, light, base, dark, symbol)
        state_disc("U_ONLINESTATE_" + state, 32, light, base, dark, symbol)

    triangle_icon("SORTARROW_DOWN", [(4.5, 6.0), (11.5, 6.0), (8.0, 10.5)], GREY)
    triangle_icon("SORTARROW_UP", [(4.5, 10.5), (11.5, 10.5), (8.0, 6.0)], GREY)
    # Collapsed groups show the arrow pointing sideways, expanded groups pointing down.
    triangle_icon("GROUP_ARROW_LEFT", [(6.0, 4.0), (6.0, 12.0), (10.5, 8.0)], GREY_DARK)
    triangle_icon("GROUP_ARROW_DOWN", [(4.0, 6.0), (12.0, 6.0), (8.0, 10.5)], GREY_DARK)

    file_state("RECEIVED_FILE_STATE", "received")
    file_state("SENT_FILE_STATE", "sent")

    drop_button("U_DROPBUTTON_NORMAL", rgb("#fafafa"), rgb("#d8d8d8"), rgb("#9a9a9a"))
    drop_button("U_DROPBUTTON_HOT", WHITE, rgb("#dbe6f4"), BLUE)
    drop_button("U_DROPBUTTON_PRESSED", rgb("#b9cbe4"), rgb("#e3eaf4"), BLUE_DARK)

    close_cross("TRAYWINDOW_CLOSE")
    blank("U_BUTTON_BLANK", 16)
    # The dark frames of the tray animations (the lit ones come from import-icons.sh).
    for kind in ("MESSAGE", "FILE"):
        for frame in (2, 4):
            blank("TRAYICON_ANIMATE_%s_%02d" % (kind, frame), 32)

    logo("BRVLOGO")


if __name__ == "__main__":
    main()
