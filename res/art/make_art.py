#!/usr/bin/env python3
"""Draws Zorvan Program's artwork into res/.

    python3 res/art/make_art.py [--preview DIR]

Outputs (committed, so that a build needs neither this script nor its tools):
  toolbar.png              160 x 20, 16-colour palette: chip, open folder, padlock, send arrow
  padlock-open.png         40 x 20, the padlock opened, shown while the protect zone is off
  about.png                317 x 81, 256 colours: the About box banner
  zorvan-program.png       48 x 48 application icon (also -128.png and .svg)
  zorvan-document.png      48 x 48 icon of ".s19" documents (also -128.png and .svg)

The toolbar is pixel art drawn here and encoded by the small PNG writer below. The icons and
the banner are vector shapes kept in one list per picture: the same list becomes the SVG and
the ImageMagick drawing (MVG) that renders the PNG sizes. Needs ImageMagick 6 ("convert") and
the DejaVu fonts for the banner's lettering. --preview writes 8x enlargements for checking.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RES = os.path.dirname(HERE)


# --------------------------------------------------------------------------- PNG encoder

def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_indexed_png(path, width, height, pixels, palette, transparent_index=None, bit_depth=4):
    """pixels: rows of palette indices; palette: (r, g, b) tuples."""
    per_byte = 8 // bit_depth
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for x in range(0, width, per_byte):
            byte = 0
            for k in range(per_byte):
                value = row[x + k] if x + k < width else 0
                byte |= value << (8 - bit_depth * (k + 1))
            raw.append(byte)
    png = b"\x89PNG\r\n\x1a\n"
    png += _chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, 3, 0, 0, 0))
    png += _chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    if transparent_index is not None:
        png += _chunk(b"tRNS", bytes([255] * transparent_index + [0]))
    png += _chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += _chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# --------------------------------------------------------------------------- toolbar

# The strip's 16 colours. Index 0 is transparent so that the buttons sit on any face colour.
PALETTE = [
    (192, 192, 192),  # 0  transparent
    (26, 29, 36),     # 1  outline
    (60, 67, 80),     # 2  chip body
    (104, 114, 132),  # 3  chip bevel
    (170, 176, 187),  # 4  metal
    (228, 231, 236),  # 5  metal light / paper shade
    (255, 255, 255),  # 6  white
    (128, 82, 8),     # 7  folder / brass dark
    (214, 150, 34),   # 8  folder / brass
    (245, 197, 66),   # 9  folder / brass light
    (252, 229, 154),  # 10 highlight
    (13, 71, 161),    # 11 blue dark
    (30, 136, 229),   # 12 blue
    (144, 202, 249),  # 13 blue light
    (255, 214, 0),    # 14 lightning
    (46, 125, 50),    # 15 green
]
T, OUTLINE, BODY, BEVEL, METAL, METAL_LT, WHITE = 0, 1, 2, 3, 4, 5, 6
BRASS_DK, BRASS, BRASS_LT, HILITE, BLUE_DK, BLUE, BLUE_LT, BOLT, GREEN = 7, 8, 9, 10, 11, 12, 13, 14, 15


class Canvas:
    def __init__(self, width, height):
        self.w, self.h = width, height
        self.px = [[T] * width for _ in range(height)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def mask_polygon(self, pts):
        """Pixels whose centres fall inside the polygon (even-odd rule)."""
        mask = set()
        for y in range(self.h):
            cy = y + 0.5
            xs = []
            for (ax, ay), (bx, by) in zip(pts, pts[1:] + pts[:1]):
                if (ay <= cy < by) or (by <= cy < ay):
                    xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(self.w):
                    if a <= x + 0.5 < b:
                        mask.add((x, y))
        return mask

    def fill(self, mask, c, outline=None):
        """Fills the mask; with `outline`, its edge pixels (4-neighbourhood) get that colour."""
        for (x, y) in mask:
            edge = any((x + dx, y + dy) not in mask for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            self.set(x, y, outline if (edge and outline is not None) else c)

    def polygon(self, pts, c, outline=None):
        self.fill(self.mask_polygon(pts), c, outline)

    def box(self, x0, y0, x1, y1, c, outline=None):
        self.fill({(x, y) for x in range(x0, x1 + 1) for y in range(y0, y1 + 1)}, c, outline)

    def pattern(self, x0, y0, rows, colours):
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.set(x0 + dx, y0 + dy, colours[ch])


def draw_chip(cv, ox):
    # A dual-in-line package seen from above, six legs a side, with the power bolt on it.
    for i in range(6):
        x = ox + 9 + 4 * i
        cv.box(x, 1, x + 1, 4, METAL, OUTLINE)
        cv.box(x, 15, x + 1, 18, METAL, OUTLINE)
    cv.box(ox + 6, 4, ox + 33, 15, BODY, OUTLINE)
    cv.rect(ox + 7, 5, ox + 32, 5, BEVEL)           # lit top edge
    cv.pattern(ox + 7, 8, ["#.", "##", "##", "#."], {"#": OUTLINE})   # orientation notch
    cv.set(ox + 10, 12, METAL_LT)                   # pin-1 mark
    cv.pattern(ox + 17, 6, [
        "..####",
        "..###.",
        ".###..",
        "######",
        "..###.",
        ".##...",
        ".#....",
    ], {"#": BOLT})


def draw_folder(cv, ox):
    # Back of the folder with its tab, a sheet inside, and the front flap swung open.
    cv.polygon([(ox + 6, 3), (ox + 14, 3), (ox + 16, 5), (ox + 31, 5), (ox + 31, 18), (ox + 6, 18)], BRASS, BRASS_DK)
    cv.box(ox + 9, 6, ox + 28, 12, WHITE, METAL)
    cv.rect(ox + 11, 8, ox + 24, 8, METAL)
    cv.rect(ox + 11, 10, ox + 26, 10, METAL)
    cv.polygon([(ox + 11, 10), (ox + 36, 10), (ox + 31, 19), (ox + 5, 19)], BRASS_LT, BRASS_DK)
    cv.rect(ox + 12, 11, ox + 34, 11, HILITE)


def draw_padlock(cv, ox):
    # Closed padlock: steel shackle over a brass body with a keyhole.
    cv.pattern(ox + 13, 0, [
        "...######...",
        "..#MMMMMM#..",
        ".#MM####MM#.",
        ".#M#....#M#.",
        ".#M#....#M#.",
        ".#M#....#M#.",
        ".#M#....#M#.",
        ".#M#....#M#.",
    ], {"#": OUTLINE, "M": METAL})
    cv.box(ox + 11, 8, ox + 28, 19, BRASS, BRASS_DK)
    cv.rect(ox + 12, 9, ox + 27, 9, HILITE)
    cv.rect(ox + 12, 10, ox + 12, 18, BRASS_LT)
    cv.pattern(ox + 18, 11, [
        ".##.",
        "####",
        "####",
        ".##.",
        ".##.",
        ".##.",
    ], {"#": OUTLINE})


def draw_padlock_open(cv, ox):
    # The same padlock with its shackle raised and swung free: the protect zone is off.
    cv.pattern(ox + 17, 0, [
        "...######...",
        "..#MMMMMM#..",
        ".#MM####MM#.",
        ".#M#....#M#.",
        ".#M#....#M#.",
        ".###....#M#.",
        "........#M#.",
        "........#M#.",
    ], {"#": OUTLINE, "M": METAL})
    cv.box(ox + 11, 8, ox + 28, 19, BRASS, BRASS_DK)
    cv.rect(ox + 12, 9, ox + 27, 9, HILITE)
    cv.rect(ox + 12, 10, ox + 12, 18, BRASS_LT)
    cv.pattern(ox + 18, 11, [
        ".##.",
        "####",
        "####",
        ".##.",
        ".##.",
        ".##.",
    ], {"#": OUTLINE})


def make_padlock_open(path):
    cv = Canvas(40, 20)
    draw_padlock_open(cv, 0)
    write_indexed_png(path, 40, 20, cv.px, PALETTE, transparent_index=0, bit_depth=4)


def draw_send(cv, ox):
    # A fat arrow leaving to the right, with speed lines behind it.
    cv.polygon([(ox + 12, 6), (ox + 24, 6), (ox + 24, 1), (ox + 35, 10), (ox + 24, 19), (ox + 24, 14), (ox + 12, 14)],
               BLUE, BLUE_DK)
    cv.rect(ox + 13, 7, ox + 24, 7, BLUE_LT)
    for i, y in enumerate(range(3, 9)):
        cv.set(ox + 25 + i, y, BLUE_LT)
    for y, x0 in ((6, 6), (10, 3), (14, 6)):
        cv.rect(ox + x0, y, ox + 9, y, BLUE_DK)
        cv.rect(ox + x0 + 1, y - 0, ox + 9, y, BLUE if x0 == 3 else BLUE_DK)


def make_toolbar(path):
    cv = Canvas(160, 20)
    for i, draw in enumerate((draw_chip, draw_folder, draw_padlock, draw_send)):
        draw(cv, 40 * i)
    write_indexed_png(path, 160, 20, cv.px, PALETTE, transparent_index=0, bit_depth=4)


# --------------------------------------------------------------------------- vector shapes

def _n(v):
    return f"{round(v, 3):g}"


def rounded_rect(x0, y0, x1, y1, r):
    x0, y0, x1, y1, r, xa, xb, ya, yb = map(_n, (x0, y0, x1, y1, r, x0 + r, x1 - r, y0 + r, y1 - r))
    return (f"M {xa},{y0} L {xb},{y0} A {r},{r} 0 0 1 {x1},{ya} L {x1},{yb} "
            f"A {r},{r} 0 0 1 {xb},{y1} L {xa},{y1} A {r},{r} 0 0 1 {x0},{yb} "
            f"L {x0},{ya} A {r},{r} 0 0 1 {xa},{y0} Z")


def circle(cx, cy, r):
    return (f"M {_n(cx - r)},{_n(cy)} A {_n(r)},{_n(r)} 0 1 0 {_n(cx + r)},{_n(cy)} "
            f"A {_n(r)},{_n(r)} 0 1 0 {_n(cx - r)},{_n(cy)} Z")


def poly(*pts):
    return "M " + " L ".join(f"{_n(x)},{_n(y)}" for x, y in pts) + " Z"


BOLT_PATH = poly((27.5, 11.5), (17, 26.5), (23, 26.5), (20, 37), (31.5, 21.5), (25.5, 21.5), (29.5, 11.5))


def chip_shapes(x, y, s):
    """The emblem: a square chip with the power bolt, in a 48-unit box at (x, y) scaled by s."""
    def t(d):
        return ("transform", (x, y, s), d)
    shapes = []
    for i in range(5):
        c = 14 + 5 * i
        shapes += [
            t(("path", "#c3c9d2", "#4b5563", 1.0, rounded_rect(c - 1.6, 3.5, c + 1.6, 12, 0.8))),
            t(("path", "#c3c9d2", "#4b5563", 1.0, rounded_rect(c - 1.6, 36, c + 1.6, 44.5, 0.8))),
            t(("path", "#c3c9d2", "#4b5563", 1.0, rounded_rect(3.5, c - 1.6, 12, c + 1.6, 0.8))),
            t(("path", "#c3c9d2", "#4b5563", 1.0, rounded_rect(36, c - 1.6, 44.5, c + 1.6, 0.8))),
        ]
    shapes += [
        t(("path", "#2a3140", "#151922", 1.2, rounded_rect(9, 9, 39, 39, 3.5))),
        t(("path", "#3b4558", "none", 0, rounded_rect(11, 11, 37, 37, 2.2))),
        t(("path", "#556177", "none", 0, circle(14.5, 14.5, 1.6))),
        t(("path", "#ffd23f", "#a86a00", 1.1, BOLT_PATH)),
    ]
    return shapes


def document_shapes():
    page = poly((9, 3.5), (30, 3.5), (40, 13.5), (40, 44.5), (9, 44.5))
    shapes = [
        ("path", "#fbfcfe", "#5b6b7f", 1.3, page),
        ("path", "#d6dee9", "#5b6b7f", 1.0, poly((30, 3.5), (30, 13.5), (40, 13.5))),
    ]
    # S-record lines: a record type, an address, then data where the badge leaves room.
    for y, data_end in ((9, 28), (14, 36.5), (19, 33), (24, None), (29, None), (34, None), (39, None)):
        shapes += [
            ("path", "#c0392b", "none", 0, rounded_rect(12.5, y, 15.5, y + 2, 0.8)),
            ("path", "#2f6db5", "none", 0, rounded_rect(16.5, y, 20.5, y + 2, 0.8)),
        ]
        if data_end:
            shapes.append(("path", "#7d8fa6", "none", 0, rounded_rect(21.5, y, data_end, y + 2, 0.8)))
    shapes += chip_shapes(20.5, 20.5, 0.56)
    return shapes


def _transform(shape):
    if shape[0] == "transform":
        return shape[1], shape[2]
    return (0, 0, 1), shape


def to_svg(shapes, size=48):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" viewBox="0 0 48 48">']
    for shape in shapes:
        (tx, ty, s), (_, fill, stroke, width, d) = _transform(shape)
        attrs = f'fill="{fill}"'
        if stroke != "none" and width:
            attrs += f' stroke="{stroke}" stroke-width="{width}" stroke-linejoin="round"'
        if (tx, ty, s) != (0, 0, 1):
            out.append(f'  <path transform="translate({tx} {ty}) scale({s})" {attrs} d="{d}"/>')
        else:
            out.append(f'  <path {attrs} d="{d}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def to_mvg(shapes, scale, offset=(0, 0)):
    out = []
    for shape in shapes:
        (tx, ty, s), (_, fill, stroke, width, d) = _transform(shape)
        out += ["push graphic-context",
                f"affine {scale * s},0,0,{scale * s},{offset[0] + scale * tx},{offset[1] + scale * ty}",
                f"fill '{fill}'",
                f"stroke '{stroke}'",
                f"stroke-width {width}",
                "stroke-linejoin round",
                f"path '{d}'",
                "pop graphic-context"]
    return "\n".join(out) + "\n"


def convert(*args):
    exe = shutil.which("convert", path="/usr/bin") or shutil.which("convert")
    subprocess.run([exe, *args], check=True)


def render_icon(shapes, size, path):
    # The drawing goes on the command line: ImageMagick's usual policy refuses "@file" reads.
    convert("-size", f"{size}x{size}", "xc:none", "-draw", to_mvg(shapes, size / 48.0), "-strip", f"PNG32:{path}")


def make_about(path):
    w, h = 317, 81
    traces = []
    # Faint circuit traces along the top and bottom edges, clear of the lettering.
    for pts in (((96, 9), (228, 9), (233, 4), (316, 4)),
                ((104, 73), (196, 73), (201, 78), (316, 78)),
                ((244, 69), (316, 69))):
        traces += ["push graphic-context", "fill none", "stroke '#3f7fb8'", "stroke-width 1.2",
                   "polyline " + " ".join(f"{x},{y}" for x, y in pts),
                   "fill '#5fa0d8'", "stroke none",
                   f"circle {pts[0][0]},{pts[0][1]} {pts[0][0] + 2.2},{pts[0][1]}",
                   "pop graphic-context"]
    mvg = "\n".join(traces) + "\n"
    mvg += to_mvg(chip_shapes(0, 0, 1), 68 / 48.0, (10, 6.5))
    mvg += "\n".join([
            "push graphic-context",
            "font 'DejaVu-Sans-Bold'", "font-size 24", "fill '#0a1a2e'", "stroke none",
            "text 91,42 'Zorvan Program'",
            "fill '#ffffff'",
            "text 89,40 'Zorvan Program'",
            "font 'DejaVu-Sans'", "font-size 12", "fill '#cfe6ff'",
            "text 91,61 'UPS firmware programmer'",
            "pop graphic-context",
        ]) + "\n"
    convert("-size", f"{h}x{w}", "gradient:#1b6aa5-#0b2340", "-rotate", "-90",
            "-draw", mvg,
            "-fill", "none", "-stroke", "#0a1a2e", "-strokewidth", "1", "-draw", f"rectangle 0,0 {w - 1},{h - 1}",
            "-dither", "FloydSteinberg", "-colors", "256", "-strip", f"PNG8:{path}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--preview", help="also write 8x enlargements into this folder")
    args = parser.parse_args()

    make_toolbar(os.path.join(RES, "toolbar.png"))
    make_padlock_open(os.path.join(RES, "padlock-open.png"))
    app, doc = chip_shapes(0, 0, 1), document_shapes()
    for shapes, name in ((app, "zorvan-program"), (doc, "zorvan-document")):
        render_icon(shapes, 48, os.path.join(RES, f"{name}.png"))
        render_icon(shapes, 128, os.path.join(RES, f"{name}-128.png"))
        with open(os.path.join(RES, f"{name}.svg"), "w") as f:
            f.write(to_svg(shapes))
    make_about(os.path.join(RES, "about.png"))

    if args.preview:
        os.makedirs(args.preview, exist_ok=True)
        for name, factor in (("toolbar", 8), ("about", 3), ("zorvan-program", 6), ("zorvan-document", 6)):
            convert(os.path.join(RES, f"{name}.png"), "-background", "#c0c0c0", "-flatten",
                    "-filter", "point", "-resize", f"{factor * 100}%", os.path.join(args.preview, f"{name}-big.png"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
