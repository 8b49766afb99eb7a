#!/usr/bin/env python3
"""Draws the program's pictures: the 32x32 16-colour program icon, the About box's own icon
and the splash logo. Run it after changing a drawing; the PNG files it writes are committed."""
import math
import os
import struct
import zlib

# The classic 16-colour palette; every picture here uses only these colours.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER, GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, \
    AQUA, WHITE = range(16)
CLEAR = -1


def write_png(path, pixels, width, height):
    """Indexed 4-bit PNG with the 16-colour palette; CLEAR pixels become transparent."""
    has_clear = any(p == CLEAR for row in pixels for p in row)
    # A 4-bit PNG holds 16 entries, so transparency takes the slot of fuchsia, which no drawing uses.
    clear_index = FUCHSIA if has_clear else 0
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for x in range(0, width, 2):
            a = row[x] if row[x] != CLEAR else clear_index
            b = (row[x + 1] if row[x + 1] != CLEAR else clear_index) if x + 1 < width else 0
            raw.append((a << 4) | b)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
    png += chunk(b"PLTE", b"".join(bytes(c) for c in PALETTE))
    if has_clear:
        alpha = bytes(0 if i == clear_index else 255 for i in range(16))
        png += chunk(b"tRNS", alpha)
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


class Canvas:
    def __init__(self, width, height, fill=CLEAR):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def disc(self, cx, cy, r, colour):
        for y in range(self.height):
            for x in range(self.width):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def ring(self, cx, cy, r_outer, r_inner, colour):
        for y in range(self.height):
            for x in range(self.width):
                d = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
                if r_inner * r_inner <= d <= r_outer * r_outer:
                    self.put(x, y, colour)

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(int(y0), int(y1)):
            for x in range(int(x0), int(x1)):
                self.put(x, y, colour)

    def ellipse(self, cx, cy, rx, ry, colour, tilt=0.0):
        c, s = math.cos(tilt), math.sin(tilt)
        for y in range(self.height):
            for x in range(self.width):
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                u, v = dx * c + dy * s, -dx * s + dy * c
                if (u / rx) ** 2 + (v / ry) ** 2 <= 1:
                    self.put(x, y, colour)

    def save(self, path):
        write_png(path, self.pixels, self.width, self.height)


def tambourine(canvas, cx, cy, r, scale):
    """A tambourine seen from the front: wooden rim, skin, and jingles round the rim."""
    canvas.disc(cx, cy, r, OLIVE)
    canvas.disc(cx, cy, r - 2.2 * scale, YELLOW)
    canvas.disc(cx - 1.2 * scale, cy - 1.2 * scale, r - 4.5 * scale, WHITE)
    canvas.disc(cx, cy, r - 4.5 * scale, YELLOW)
    for i in range(6):
        a = i * math.pi / 3 + math.pi / 6
        jx, jy = cx + math.cos(a) * (r - 1.1 * scale), cy + math.sin(a) * (r - 1.1 * scale)
        canvas.disc(jx, jy, 1.9 * scale, GREY)
        canvas.disc(jx - 0.4 * scale, jy - 0.4 * scale, 1.0 * scale, SILVER)


def note(canvas, x, y, scale, colour=NAVY):
    """An eighth note whose head sits at (x, y)."""
    canvas.ellipse(x, y, 3.0 * scale, 2.1 * scale, colour, tilt=-0.45)
    stem_x = x + 2.2 * scale
    canvas.rect(stem_x, y - 11 * scale, stem_x + 1.2 * scale, y, colour)
    for i in range(int(5 * scale)):
        canvas.rect(stem_x + 1.2 * scale + i * 0.8, y - 11 * scale + i * 1.0,
                    stem_x + 2.2 * scale + i * 0.8, y - 9 * scale + i * 1.0, colour)


def program_icon(size=32):
    """The 32x32 picture is the original; the other sizes draw the same shapes at their scale."""
    c = Canvas(size, size)
    s = size / 32
    tambourine(c, 13 * s, 15 * s, 12 * s, s)
    note(c, 23 * s, 27 * s, s)
    return c


ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def hex_colour(index):
    return "#%02x%02x%02x" % PALETTE[index]


def program_icon_svg():
    """The program icon's shapes as a scalable drawing, in the 32x32 picture's coordinates."""
    shapes = []

    def circle(cx, cy, r, colour):
        shapes.append(f'<circle cx="{cx:.2f}" cy="{cy:.2f}" r="{r:.2f}" fill="{hex_colour(colour)}"/>')

    def rect(x0, y0, x1, y1, colour):
        shapes.append(f'<rect x="{x0:.2f}" y="{y0:.2f}" width="{x1 - x0:.2f}" height="{y1 - y0:.2f}" '
                      f'fill="{hex_colour(colour)}"/>')

    cx, cy, r = 13, 15, 12
    circle(cx, cy, r, OLIVE)
    circle(cx, cy, r - 2.2, YELLOW)
    circle(cx - 1.2, cy - 1.2, r - 4.5, WHITE)
    circle(cx, cy, r - 4.5, YELLOW)
    for i in range(6):
        a = i * math.pi / 3 + math.pi / 6
        jx, jy = cx + math.cos(a) * (r - 1.1), cy + math.sin(a) * (r - 1.1)
        circle(jx, jy, 1.9, GREY)
        circle(jx - 0.4, jy - 0.4, 1.0, SILVER)
    x, y = 23, 27
    shapes.append(f'<ellipse cx="{x}" cy="{y}" rx="3" ry="2.1" fill="{hex_colour(NAVY)}" '
                  f'transform="rotate({math.degrees(-0.45):.2f} {x} {y})"/>')
    rect(x + 2.2, y - 11, x + 3.4, y, NAVY)
    shapes.append(f'<path d="M {x + 3.4:.2f} {y - 11:.2f} L {x + 7.4:.2f} {y - 6:.2f} L {x + 7.4:.2f} {y - 4:.2f} '
                  f'L {x + 3.4:.2f} {y - 9:.2f} Z" fill="{hex_colour(NAVY)}"/>')
    body = "\n  ".join(shapes)
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 32 32">\n'
            f'  {body}\n</svg>\n')


def about_icon():
    """The About box's own icon: an information balloon with a small note."""
    c = Canvas(32, 32)
    c.ellipse(16, 14, 14.5, 11.5, NAVY)
    c.ellipse(16, 14, 13, 10, AQUA)
    for i in range(7):
        c.rect(7 + i * 0.6, 23 + i, 12 - i * 0.5, 24 + i, NAVY)
    c.rect(14.5, 6, 17.5, 9, NAVY)
    c.rect(14.5, 11, 17.5, 21, NAVY)
    c.rect(12.5, 19, 19.5, 21, NAVY)
    return c


def splash_logo():
    """Drawn large so it stays sharp when stretched on high-density screens."""
    scale = 6
    c = Canvas(109 * 2, 95 * 2, SILVER)
    c.rect(0, 0, c.width, c.height, TEAL)
    c.rect(4, 4, c.width - 4, c.height - 4, AQUA)
    tambourine(c, 92, 100, 70, scale * 0.9)
    note(c, 160, 150, scale * 1.05, NAVY)
    note(c, 172, 62, scale * 0.7, PURPLE)
    return c


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    program_icon().save(os.path.join(here, "program_icon_32.png"))
    # The desktop's icon theme: every size, and the scalable drawing.
    icons = os.path.join(here, "icons")
    os.makedirs(icons, exist_ok=True)
    for size in ICON_SIZES:
        program_icon(size).save(os.path.join(icons, f"pokotamu-lite-{size}.png"))
    with open(os.path.join(icons, "pokotamu-lite.svg"), "w") as f:
        f.write(program_icon_svg())
    about_icon().save(os.path.join(here, "about_icon_32.png"))
    splash_logo().save(os.path.join(here, "splash_logo.png"))
