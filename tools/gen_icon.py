#!/usr/bin/env python3
"""Draws the application icon and writes it as app/assets/drelvane.ico.

The picture is the Korvel mark from the engine's glyph outlines (core/assets/font_glyphs.txt):
the seven leaves U+E010..U+E016 on the round backdrop U+E001, green on near-black with a glow
under the leaves and a faint rim. Every size is drawn from the outlines (never scaled from a
larger image), so the small ones stay sharp. Standard library only: the outlines are flattened to
lines, covered with a nonzero scanline rasteriser, composited in premultiplied RGBA, and stored
as PNG images inside one ICO file.

Usage: tools/gen_icon.py [--output PATH] [--preview DIR]
  --preview writes every size as icon_<size>.png into DIR as well.
"""
import argparse
import math
import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GLYPHS = os.path.join(ROOT, "core", "assets", "font_glyphs.txt")
OUTPUT = os.path.join(ROOT, "app", "assets", "drelvane.ico")
SIZES = (16, 20, 24, 32, 48, 64, 128, 256)

BACKDROP = 0xE001
LEAVES_BRIGHT = (0xE013, 0xE014, 0xE015, 0xE016)
LEAVES_DIM = (0xE010, 0xE011, 0xE012)
# The backdrop's box in glyph units: the disc spans x 0..45, y 10..55.
BOX_X, BOX_Y, BOX_SIZE = 0.0, 10.0, 45.0
SUBSAMPLES = 16  # scanlines per pixel row

# --- glyph outlines ------------------------------------------------------------------------


def read_glyphs(path):
    glyphs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.split(None, 3)
            if len(fields) == 4 and fields[0].startswith("I"):
                glyphs[int(fields[0][1:])] = fields[3]
    return glyphs


def tokens(path_text):
    """Command letters and numbers; a letter may be glued to the number after it."""
    out = []
    for word in path_text.replace(",", " ").split():
        if word[0].isalpha():
            out.append(word[0])
            word = word[1:]
        if word:
            out.append(float(word))
    return out


def contours(path_text):
    """The path as closed polygons in glyph units; cubics are kept as control points."""
    items = tokens(path_text)
    result, current, i = [], None, 0

    def take(n):
        nonlocal i
        values = items[i:i + n]
        if len(values) != n or any(isinstance(v, str) for v in values):
            raise ValueError(f"bad path near item {i}: {path_text[:60]}")
        i += n
        return values

    command = None
    while i < len(items):
        if isinstance(items[i], str):
            command = items[i]
            i += 1
        if command == "M":
            x, y = take(2)
            current = [("M", (x, y))]
            result.append(current)
            command = "L"  # further pairs after M are lines
        elif command == "L":
            x, y = take(2)
            current.append(("L", (x, y)))
        elif command == "C":
            x1, y1, x2, y2, x, y = take(6)
            current.append(("C", (x1, y1), (x2, y2), (x, y)))
        elif command == "Z":
            current = None
            command = None
        else:
            raise ValueError(f"unsupported path command {command!r}")
    return result


def flatten(contour, transform, tolerance):
    """Points of the closed polygon in pixels; cubics split until they are flat enough."""
    points = []
    at = None
    for item in contour:
        if item[0] in "ML":
            at = transform(item[1])
            points.append(at)
            continue
        p1, p2, p3 = (transform(p) for p in item[1:])
        p0 = at
        length = math.dist(p0, p1) + math.dist(p1, p2) + math.dist(p2, p3)
        steps = max(2, math.ceil(math.sqrt(length / tolerance)))
        for k in range(1, steps + 1):
            t = k / steps
            u = 1 - t
            points.append(tuple(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d
                                for a, b, c, d in zip(p0, p1, p2, p3)))
        at = p3
    return points


# --- rasteriser ----------------------------------------------------------------------------


def coverage(polygons, size):
    """Per-pixel coverage (0..1, row-major) of the polygons under the nonzero rule.

    Each pixel row is sampled by SUBSAMPLES scanlines; along a scanline the covered spans are
    added exactly, with fractional ends, so edges are smooth in both directions."""
    edges = []
    for poly in polygons:
        for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
            if y0 == y1:
                continue
            winding = 1 if y1 > y0 else -1
            if y0 > y1:
                x0, y0, x1, y1 = x1, y1, x0, y0
            edges.append((y0, y1, x0, (x1 - x0) / (y1 - y0), winding))
    edges.sort()
    cover = [0.0] * (size * size)
    weight = 1.0 / SUBSAMPLES
    next_edge, active = 0, []
    for row in range(size):
        line = [0.0] * (size + 1)
        for sub in range(SUBSAMPLES):
            y = row + (sub + 0.5) / SUBSAMPLES
            while next_edge < len(edges) and edges[next_edge][0] <= y:
                active.append(edges[next_edge])
                next_edge += 1
            active = [e for e in active if e[1] > y]
            crossings = sorted((x0 + (y - y0) * slope, w)
                               for y0, _, x0, slope, w in active)
            winding = 0
            start = 0.0
            for x, w in crossings:
                if winding == 0:
                    start = x
                winding += w
                if winding == 0:
                    add_span(line, start, x, weight, size)
        base = row * size
        for col in range(size):
            cover[base + col] = min(1.0, line[col])
    return cover


def add_span(line, x0, x1, weight, size):
    x0, x1 = max(0.0, x0), min(float(size), x1)
    if x1 <= x0:
        return
    first, last = int(x0), min(int(x1), size - 1)
    if first == last:
        line[first] += (x1 - x0) * weight
        return
    line[first] += (first + 1 - x0) * weight
    for col in range(first + 1, last):
        line[col] += weight
    line[last] += (x1 - last) * weight


def blur(values, size, radius):
    """Three box passes each way: close to a Gaussian of the given radius (pixels)."""
    r = max(1, round(radius / math.sqrt(3)))
    for _ in range(3):
        values = box_pass(values, size, r, horizontal=True)
        values = box_pass(values, size, r, horizontal=False)
    return values


def box_pass(values, size, r, horizontal):
    out = [0.0] * (size * size)
    span = 2 * r + 1
    for line in range(size):
        index = (lambda k: line * size + k) if horizontal else (lambda k: k * size + line)
        run = 0.0
        for k in range(-r, size + r + 1):
            if 0 <= k < size:
                run += values[index(k)]
            drop = k - span
            if 0 <= drop < size:
                run -= values[index(drop)]
            centre = k - r
            if 0 <= centre < size:
                out[index(centre)] = run / span
    return out


# --- picture -------------------------------------------------------------------------------


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def draw(size, glyphs):
    margin = 0.0 if size <= 24 else size / 64
    scale = (size - 2 * margin) / BOX_SIZE

    def transform(p):
        return (margin + (p[0] - BOX_X) * scale, margin + (p[1] - BOX_Y) * scale)

    tolerance = 0.05

    def shape(code_points, shrink=1.0):
        polys = []
        for cp in code_points:
            for contour in contours(glyphs[cp]):
                def t(p):
                    cx, cy = BOX_X + BOX_SIZE / 2, BOX_Y + BOX_SIZE / 2
                    return transform((cx + (p[0] - cx) * shrink, cy + (p[1] - cy) * shrink))
                polys.append(flatten(contour, t, tolerance))
        return coverage(polys, size)

    # Premultiplied RGBA, transparent to start.
    image = [(0.0, 0.0, 0.0, 0.0)] * (size * size)

    def paint(cover, colour_at, opacity=1.0):
        for i, c in enumerate(cover):
            if c <= 0.0:
                continue
            r, g, b = colour_at(i % size, i // size)
            a = min(1.0, c * opacity)
            dr, dg, db, da = image[i]
            keep = 1.0 - a
            image[i] = (r * a + dr * keep, g * a + dg * keep, b * a + db * keep, a + da * keep)

    centre = size / 2

    def radial(inner, outer):
        def colour(x, y):
            d = math.hypot(x + 0.5 - centre, y + 0.5 - centre * 0.8) / (size * 0.6)
            return mix(inner, outer, min(1.0, d))
        return colour

    def vertical(top, bottom):
        return lambda x, y: mix(top, bottom, (y + 0.5) / size)

    disc = shape([BACKDROP])
    paint(disc, radial((0.035, 0.13, 0.07), (0.004, 0.03, 0.016)))
    if size >= 32:
        inner = shape([BACKDROP], shrink=1.0 - 2.2 / size - 0.012)
        rim = [max(0.0, a - b) for a, b in zip(disc, inner)]
        paint(rim, lambda x, y: (0.28, 0.85, 0.45), opacity=0.55)

    bright = shape(LEAVES_BRIGHT)
    dim = shape(LEAVES_DIM)
    if size >= 32:
        leaves = [min(1.0, a + b) for a, b in zip(bright, dim)]
        glow = blur(leaves, size, size / 28)
        glow = [g * d for g, d in zip(glow, disc)]  # the glow stays on the backdrop
        paint(glow, lambda x, y: (0.2, 1.0, 0.42), opacity=0.75)
    # The two groups of the mark, which take turns to light up in the logo scene, in one light
    # from above; the resting group a little darker.
    light = vertical((0.62, 1.0, 0.66), (0.16, 0.82, 0.34))
    paint(dim, lambda x, y: tuple(0.78 * v for v in light(x, y)))
    paint(bright, light)
    return image


def to_rgba8(image):
    out = bytearray()
    for r, g, b, a in image:
        if a <= 0.0:
            out += b"\0\0\0\0"
            continue
        out += bytes(min(255, round(v / a * 255)) for v in (r, g, b))
        out.append(min(255, round(a * 255)))
    return bytes(out)


# --- files ---------------------------------------------------------------------------------


def png(size, rgba):
    """An 8-bit RGBA PNG; each row takes the filter that leaves the smallest sum."""
    stride = size * 4
    raw = bytearray()
    previous = bytes(stride)
    for y in range(size):
        row = rgba[y * stride:(y + 1) * stride]
        best = min((filtered(kind, row, previous) for kind in range(5)),
                   key=lambda f: sum(v if v < 128 else 256 - v for v in f[1:]))
        raw += best
        previous = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def filtered(kind, row, previous):
    out = bytearray([kind])
    for i, value in enumerate(row):
        left = row[i - 4] if i >= 4 else 0
        up = previous[i]
        corner = previous[i - 4] if i >= 4 else 0
        if kind == 0:
            predicted = 0
        elif kind == 1:
            predicted = left
        elif kind == 2:
            predicted = up
        elif kind == 3:
            predicted = (left + up) // 2
        else:
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            predicted = left if pa <= pb and pa <= pc else up if pb <= pc else corner
        out.append((value - predicted) & 0xFF)
    return bytes(out)


def ico(images):
    """An ICO file of PNG images, as (size, png bytes) pairs."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    directory, data = b"", b""
    for size, blob in images:
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(blob), offset)
        data += blob
        offset += len(blob)
    return header + directory + data


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--output", default=OUTPUT)
    ap.add_argument("--preview", help="folder for the separate PNG images")
    args = ap.parse_args()
    glyphs = read_glyphs(GLYPHS)
    missing = [hex(cp) for cp in (BACKDROP,) + LEAVES_BRIGHT + LEAVES_DIM if cp not in glyphs]
    if missing:
        print(f"gen_icon.py: {GLYPHS} has no glyph {', '.join(missing)}", file=sys.stderr)
        return 1
    images = []
    for size in SIZES:
        images.append((size, png(size, to_rgba8(draw(size, glyphs)))))
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            with open(os.path.join(args.preview, f"icon_{size}.png"), "wb") as f:
                f.write(images[-1][1])
    with open(args.output, "wb") as f:
        f.write(ico(images))
    return 0


if __name__ == "__main__":
    sys.exit(main())
