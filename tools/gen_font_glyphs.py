#!/usr/bin/env python3
"""Writes core/assets/font_glyphs.txt, the outlines of the engine's vector font.

One line per glyph: "I<code point> W45 H65" followed by its outline. The printable ASCII glyphs
are block letters with 5-unit strokes: a 5 x 9 grid of 5-unit pixels (x 10-35, y 10-55; capitals
and digits in rows 0-6, the lower-case x-height from row 2, descenders in rows 7-8), plus a few
polygons for the diagonal strokes. The pieces of a glyph are merged into their outline, so every
point stays on the 1.25-unit grid and only M, L and Z are used. The icons and brand marks are
drawn with cubic curves.

Usage: tools/gen_font_glyphs.py [output path]
"""
import math
import os
import sys

W, H = 45, 65
PIXEL = 5
ORIGIN = 10
Q = 4  # coordinates are handled in quarter units so that the 1.25 grid stays exact
MAX_SEGMENTS = 40

# Bitmaps: rows from y = 10 downwards; '#' is a filled 5 x 5 pixel.
# Polygons: points in glyph units, in either winding; they may share edges with the pixels but
# must not overlap them.
GLYPHS = {
    "!": (["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."], []),
    '"': ([".#.#.", ".#.#."], []),
    "#": ([".....", ".#.#.", "#####", ".#.#.", "#####", ".#.#."], []),
    "$": (["..#..", "#####", "#....", "#####", "....#", "#####", "..#.."], []),
    "%": (["##...", "##...", ".....", ".....", ".....", "...##", "...##"],
          [[(30, 10), (35, 10), (15, 45), (10, 45)]]),
    "&": (["###..", "#.#..", "###..", "#.#.#", "#..##", "#...#", "#####"], []),
    "'": (["..#..", "..#.."], []),
    "(": (["...#.", "..#..", "..#..", "..#..", "..#..", "..#..", "...#."], []),
    ")": ([".#...", "..#..", "..#..", "..#..", "..#..", "..#..", ".#..."], []),
    "*": ([".....", ".....", "#.#.#", ".###.", "#.#.#"], []),
    "+": ([".....", "..#..", "..#..", "#####", "..#..", "..#.."], []),
    ",": ([".....", ".....", ".....", ".....", ".....", "..#..", "..#..", ".#..."], []),
    "-": ([".....", ".....", ".....", ".###."], []),
    ".": ([".....", ".....", ".....", ".....", ".....", ".....", "..#.."], []),
    "/": ([], [[(27.5, 10), (35, 10), (17.5, 45), (10, 45)]]),
    "0": (["#####", "#...#", "#...#", "#.#.#", "#...#", "#...#", "#####"], []),
    "1": (["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", "#####"], []),
    "2": (["#####", "....#", "....#", "#####", "#....", "#....", "#####"], []),
    "3": (["#####", "....#", "....#", ".####", "....#", "....#", "#####"], []),
    "4": (["#...#", "#...#", "#...#", "#####", "....#", "....#", "....#"], []),
    "5": (["#####", "#....", "#....", "####.", "....#", "#...#", "####."], []),
    "6": (["#####", "#....", "#....", "#####", "#...#", "#...#", "#####"], []),
    "7": (["#####"], [[(27.5, 15), (35, 15), (22.5, 45), (15, 45)]]),
    "8": (["#####", "#...#", "#...#", "#####", "#...#", "#...#", "#####"], []),
    "9": (["#####", "#...#", "#...#", "#####", "....#", "....#", "#####"], []),
    ":": ([".....", ".....", ".....", "..#..", ".....", ".....", "..#.."], []),
    ";": ([".....", ".....", ".....", "..#..", ".....", ".....", "..#..", ".#..."], []),
    "<": ([], [[(35, 15), (35, 21.25), (22.5, 27.5), (35, 33.75), (35, 40), (10, 27.5)]]),
    "=": ([".....", ".....", "#####", ".....", "#####"], []),
    ">": ([], [[(10, 15), (10, 21.25), (22.5, 27.5), (10, 33.75), (10, 40), (35, 27.5)]]),
    "?": (["#####", "....#", "....#", "..###", "..#..", ".....", "..#.."], []),
    "@": (["#####", "#...#", "#.###", "#.#.#", "#.###", "#....", "#####"], []),
    "A": (["#####", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"], []),
    "B": (["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."], []),
    "C": (["#####", "#....", "#....", "#....", "#....", "#....", "#####"], []),
    "D": (["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."], []),
    "E": (["#####", "#....", "#....", "####.", "#....", "#....", "#####"], []),
    "F": (["#####", "#....", "#....", "####.", "#....", "#....", "#...."], []),
    "G": (["#####", "#....", "#....", "#.###", "#...#", "#...#", "#####"], []),
    "H": (["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"], []),
    "I": (["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"], []),
    "J": (["#####", "...#.", "...#.", "...#.", "#..#.", "#..#.", "####."], []),
    "K": ([], [[(10, 10), (15, 10), (15, 22.5), (27.5, 10), (35, 10), (17.5, 27.5), (35, 45),
                (27.5, 45), (15, 32.5), (15, 45), (10, 45)]]),
    "L": (["#....", "#....", "#....", "#....", "#....", "#....", "#####"], []),
    "M": ([], [[(10, 10), (15, 10), (22.5, 21.25), (30, 10), (35, 10), (35, 45), (30, 45),
                (30, 22.5), (22.5, 33.75), (15, 22.5), (15, 45), (10, 45)]]),
    "N": ([], [[(10, 10), (15, 10), (30, 32.5), (30, 10), (35, 10), (35, 45), (30, 45),
                (15, 22.5), (15, 45), (10, 45)]]),
    "O": (["#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"], []),
    "P": (["#####", "#...#", "#...#", "#####", "#....", "#....", "#...."], []),
    "Q": (["#####", "#...#", "#...#", "#...#", "#.#.#", "#..##", "#####"], []),
    "R": (["#####", "#...#", "#...#", "#####", "#....", "#....", "#...."],
          [[(20, 30), (27.5, 30), (35, 45), (27.5, 45)]]),
    "S": (["#####", "#....", "#....", "#####", "....#", "....#", "#####"], []),
    "T": (["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."], []),
    "U": (["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#####"], []),
    "V": (["#...#", "#...#", "#...#", "#...#"],
          [[(10, 30), (15, 30), (22.5, 41.25), (30, 30), (35, 30), (25, 45), (20, 45)]]),
    "W": ([], [[(10, 45), (15, 45), (22.5, 33.75), (30, 45), (35, 45), (35, 10), (30, 10),
                (30, 32.5), (22.5, 21.25), (15, 32.5), (15, 10), (10, 10)]]),
    "X": ([], [[(10, 10), (17.5, 10), (22.5, 20), (27.5, 10), (35, 10), (26.25, 27.5), (35, 45),
                (27.5, 45), (22.5, 35), (17.5, 45), (10, 45), (18.75, 27.5)]]),
    "Y": ([".....", ".....", ".....", ".....", "..#..", "..#..", "..#.."],
          [[(10, 10), (17.5, 10), (22.5, 20), (27.5, 10), (35, 10), (25, 30), (20, 30)]]),
    "Z": (["#####", ".....", ".....", ".....", ".....", ".....", "#####"],
          [[(27.5, 15), (35, 15), (17.5, 40), (10, 40)]]),
    "[": (["###..", "#....", "#....", "#....", "#....", "#....", "###.."], []),
    "\\": ([], [[(10, 10), (17.5, 10), (35, 45), (27.5, 45)]]),
    "]": (["..###", "....#", "....#", "....#", "....#", "....#", "..###"], []),
    "^": ([], [[(20, 10), (25, 10), (35, 25), (27.5, 25), (22.5, 17.5), (17.5, 25), (10, 25)]]),
    "_": ([".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####"], []),
    "`": ([".#...", "..#.."], []),
    "a": (["", "", "#####", "....#", "#####", "#...#", "#####"], []),
    "b": (["#....", "#....", "#####", "#...#", "#...#", "#...#", "#####"], []),
    "c": (["", "", "#####", "#....", "#....", "#....", "#####"], []),
    "d": (["....#", "....#", "#####", "#...#", "#...#", "#...#", "#####"], []),
    "e": (["", "", "#####", "#...#", "#####", "#....", "#####"], []),
    "f": (["..###", "..#..", "#####", "..#..", "..#..", "..#..", "..#.."], []),
    "g": (["", "", "#####", "#...#", "#...#", "#...#", "#####", "....#", "#####"], []),
    "h": (["#....", "#....", "#####", "#...#", "#...#", "#...#", "#...#"], []),
    "i": (["..#..", ".....", "###..", "..#..", "..#..", "..#..", "#####"], []),
    "j": (["....#", ".....", "..###", "....#", "....#", "....#", "....#", "#...#", "#####"], []),
    "k": ([], [[(10, 10), (15, 10), (15, 30), (25, 20), (32.5, 20), (21.25, 31.25), (35, 45),
                (27.5, 45), (15, 32.5), (15, 45), (10, 45)]]),
    "l": (["##...", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."], []),
    "m": (["", "", "#####", "#.#.#", "#.#.#", "#.#.#", "#.#.#"], []),
    "n": (["", "", "#####", "#...#", "#...#", "#...#", "#...#"], []),
    "o": (["", "", "#####", "#...#", "#...#", "#...#", "#####"], []),
    "p": (["", "", "#####", "#...#", "#...#", "#...#", "#####", "#....", "#...."], []),
    "q": (["", "", "#####", "#...#", "#...#", "#...#", "#####", "....#", "....#"], []),
    "r": (["", "", "#####", "#....", "#....", "#....", "#...."], []),
    "s": (["", "", "#####", "#....", "#####", "....#", "#####"], []),
    "t": ([".....", ".#...", "####.", ".#...", ".#...", ".#...", ".###."], []),
    "u": (["", "", "#...#", "#...#", "#...#", "#...#", "#####"], []),
    "v": (["", "", "#...#", "#...#"],
          [[(10, 30), (15, 30), (22.5, 41.25), (30, 30), (35, 30), (25, 45), (20, 45)]]),
    "w": (["", "", "#...#", "#.#.#", "#.#.#", "#.#.#", "#####"], []),
    "x": ([], [[(10, 20), (17.5, 20), (22.5, 28.75), (27.5, 20), (35, 20), (26.25, 32.5),
                (35, 45), (27.5, 45), (22.5, 36.25), (17.5, 45), (10, 45), (18.75, 32.5)]]),
    "y": (["", "", "#...#", "#...#", "#...#", "#...#", "#####", "....#", "#####"], []),
    "z": (["", "", "#####", ".....", ".....", ".....", "#####"],
          [[(27.5, 25), (35, 25), (17.5, 40), (10, 40)]]),
    "{": (["...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#."], []),
    "|": (["..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."], []),
    "}": ([".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#..."], []),
    "~": (["", "", "###.#", "#.###"], []),
}

FALLBACK = "I0 W45 H65 M10.00 10.00 L35.00 10.00 L35.00 45.00 L10.00 45.00 Z "
DISC = ("I57345 W45 H65 M 45 32.5 C 45 44.926 34.926 55 22.5 55 C 10.074 55 0 44.926 0 32.5 "
        "C 0 20.074 10.074 10 22.5 10 C 34.926 10 45 20.074 45 32.5 Z")
LETTER_A = ("I65 W45 H65 M10.00 45.00 L10.00 10.00 L35.00 10.00 L35.00 45.00 L30.00 45.00 "
            "L30.00 30.00 L15.00 30.00 L15.00 45.00 Z M15.00 25.00 L30.00 25.00 L30.00 15.00 "
            "L15.00 15.00 Z ")


# --- block letters -------------------------------------------------------------------------

def signed_area(points):
    """Positive for the winding the font uses for outer contours (clockwise on screen)."""
    return sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(points, points[1:] + points[:1]))


def quantise(points):
    out = []
    for x, y in points:
        qx, qy = x * Q, y * Q
        if abs(qx - round(qx)) > 1e-9 or abs(qy - round(qy)) > 1e-9:
            raise ValueError(f"point {(x, y)} is off the quarter grid")
        out.append((round(qx), round(qy)))
    return out


def pieces_of(char):
    rows, polygons = GLYPHS[char]
    pieces = []
    for r, row in enumerate(rows):
        for c, cell in enumerate(row):
            if cell == "#":
                x0, y0 = (ORIGIN + c * PIXEL) * Q, (ORIGIN + r * PIXEL) * Q
                x1, y1 = x0 + PIXEL * Q, y0 + PIXEL * Q
                pieces.append([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])
    for polygon in polygons:
        points = quantise(polygon)
        if signed_area(points) < 0:
            points.reverse()
        pieces.append(points)
    return pieces


def on_segment(p, a, b):
    cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0])
    if cross != 0:
        return False
    dot = (p[0] - a[0]) * (b[0] - a[0]) + (p[1] - a[1]) * (b[1] - a[1])
    return 0 < dot < (b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2


def merged_outline(pieces):
    """The outline of the union of pieces that touch but do not overlap."""
    vertices = {p for piece in pieces for p in piece}
    edges = []
    for piece in pieces:
        for a, b in zip(piece, piece[1:] + piece[:1]):
            inner = sorted((p for p in vertices if on_segment(p, a, b)),
                           key=lambda p: (p[0] - a[0]) ** 2 + (p[1] - a[1]) ** 2)
            chain = [a] + inner + [b]
            edges.extend(zip(chain, chain[1:]))
    remaining = {}
    for e in edges:
        if e in remaining:
            raise ValueError(f"pieces overlap along {e}")
        back = (e[1], e[0])
        if back in remaining:
            del remaining[back]
        else:
            remaining[e] = True
    outgoing = {}
    for a, b in remaining:
        outgoing.setdefault(a, []).append(b)

    contours = []
    while outgoing:
        start = next(iter(outgoing))
        loop = [start]
        prev, at = None, start
        while True:
            choices = outgoing[at]
            if prev is None or len(choices) == 1:
                nxt = choices[0]
            else:
                # Where pieces meet only at a corner, turn sharpest to the right so that each
                # piece's outline stays on its own side.
                din = (at[0] - prev[0], at[1] - prev[1])

                def turn(b):
                    d = (b[0] - at[0], b[1] - at[1])
                    return math.atan2(din[0] * d[1] - din[1] * d[0], din[0] * d[0] + din[1] * d[1])

                nxt = max(choices, key=turn)
            choices.remove(nxt)
            if not choices:
                del outgoing[at]
            prev, at = at, nxt
            if at == start:
                break
            loop.append(at)
        contours.append(simplified(loop))
    return contours


def simplified(loop):
    changed = True
    while changed:
        changed = False
        for i in range(len(loop)):
            a, b, c = loop[i - 1], loop[i], loop[(i + 1) % len(loop)]
            cross = (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0])
            if cross == 0:
                del loop[i]
                changed = True
                break
    # Start at the lowest point, leftmost among equals.
    first = max(range(len(loop)), key=lambda i: (loop[i][1], -loop[i][0]))
    return loop[first:] + loop[:first]


def block_line(char):
    contours = merged_outline(pieces_of(char))
    # Outer contours first, then by position, so the text is stable.
    contours.sort(key=lambda c: (-signed_area(c), c[0][1], c[0][0]))
    parts = [f"I{ord(char)} W{W} H{H}"]
    for contour in contours:
        for i, (x, y) in enumerate(contour):
            parts.append(f"{'M' if i == 0 else 'L'}{x / Q:.2f} {y / Q:.2f}")
        parts.append("Z")
    return " ".join(parts) + " "


# --- icons and brand marks -----------------------------------------------------------------

CX, CY = 22.5, 32.5


def fmt(v):
    return f"{v:.2f}"


def polygon_path(points):
    parts = [f"M{fmt(points[0][0])} {fmt(points[0][1])}"]
    parts += [f"L{fmt(x)} {fmt(y)}" for x, y in points[1:]]
    parts.append("Z")
    return parts


def oriented(points, outer):
    return points if (signed_area(points) > 0) == outer else points[::-1]


def gear_line():
    teeth, r_tip, r_root, r_hole = 6, 20.0, 15.0, 7.0
    outline = []
    for k in range(teeth):
        base = 2 * math.pi * k / teeth
        step = 2 * math.pi / teeth
        for frac, r in ((0.0, r_root), (0.12, r_tip), (0.38, r_tip), (0.5, r_root)):
            a = base + frac * step
            outline.append((CX + r * math.cos(a), CY + r * math.sin(a)))
    hole = [(CX + r_hole * math.cos(2 * math.pi * k / 8), CY + r_hole * math.sin(2 * math.pi * k / 8))
            for k in range(8)]
    parts = [f"I{0xE000} W{W} H{H}"]
    parts += polygon_path(oriented(outline, True)) + polygon_path(oriented(hole, False))
    return " ".join(parts) + " "


KAPPA = 0.5522847498  # cubic control distance of a quarter circle, per unit radius


def cubic_contour(start, cubics, outer=True):
    """A closed contour of cubics (c1, c2, end), turned to the winding of an outer contour or a
    hole."""
    samples = [start]
    at = start
    for c1, c2, end in cubics:
        for k in range(1, 9):
            t = k / 8
            samples.append(tuple((1 - t) ** 3 * a + 3 * (1 - t) ** 2 * t * b + 3 * (1 - t) * t * t * c +
                                 t ** 3 * d for a, b, c, d in zip(at, c1, c2, end)))
        at = end
    if (signed_area(samples) > 0) != outer:
        points = [start] + [c[2] for c in cubics]
        reversed_cubics = []
        for i in range(len(cubics) - 1, -1, -1):
            c1, c2, _ = cubics[i]
            reversed_cubics.append((c2, c1, points[i]))
        cubics = reversed_cubics
    return start, cubics


def split_to(contour, count):
    """The same shape in `count` cubics: the longest one is halved until there are enough."""
    start, cubics = contour
    cubics = list(cubics)
    while len(cubics) < count:
        ends = [start] + [c[2] for c in cubics]
        i = max(range(len(cubics)), key=lambda k: math.dist(ends[k], cubics[k][2]))
        p0, (p1, p2, p3) = ends[i], cubics[i]
        mid = lambda a, b: ((a[0] + b[0]) / 2, (a[1] + b[1]) / 2)
        a, b, c = mid(p0, p1), mid(p1, p2), mid(p2, p3)
        d, e = mid(a, b), mid(b, c)
        f = mid(d, e)
        cubics[i:i + 1] = [(a, d, f), (e, c, p3)]
    return start, cubics


def contour_parts(contour):
    start, cubics = contour
    parts = [f"M{fmt(start[0])} {fmt(start[1])}"]
    for c1, c2, end in cubics:
        parts.append(f"C{fmt(c1[0])} {fmt(c1[1])} {fmt(c2[0])} {fmt(c2[1])} "
                     f"{fmt(end[0])} {fmt(end[1])}")
    parts.append("Z")
    return parts


def circle(r, outer):
    k = KAPPA * r
    e, s, w, n = (CX + r, CY), (CX, CY + r), (CX - r, CY), (CX, CY - r)
    cubics = [((e[0], e[1] + k), (s[0] + k, s[1]), s), ((s[0] - k, s[1]), (w[0], w[1] + k), w),
              ((w[0], w[1] - k), (n[0] - k, n[1]), n), ((n[0] + k, n[1]), (e[0], e[1] - k), e)]
    return cubic_contour(e, cubics, outer)


def leaf(angle, start, length, width):
    """A leaf from `start` to `start + length` away from the centre towards `angle`."""
    d = (math.cos(angle), math.sin(angle))
    n = (-d[1], d[0])
    at = lambda along, across: (CX + along * d[0] + across * n[0], CY + along * d[1] + across * n[1])
    base, tip = at(start, 0), at(start + length, 0)
    one = (at(start + 0.15 * length, width), at(start + 0.7 * length, 0.7 * width), tip)
    two = (at(start + 0.7 * length, -0.7 * width), at(start + 0.15 * length, -width), base)
    return cubic_contour(base, [one, two])


def mark_lines():
    up = -math.pi / 2
    ring = contour_parts(circle(20, True)) + contour_parts(circle(15, False))
    first = [f"I{0xE002} W{W} H{H}"] + ring
    first += contour_parts(split_to(leaf(up - 0.55, 1.5, 12.5, 4.5), 3))
    first += contour_parts(split_to(leaf(up + 0.55, 1.5, 12.5, 4.5), 3))
    second = [f"I{0xE003} W{W} H{H}"] + ring
    second += contour_parts(split_to(leaf(up, 1.5, 12.5, 4.5), 3))
    second += contour_parts(split_to(leaf(up + math.pi, 1.5, 12.5, 4.5), 4))
    return [" ".join(first) + " ", " ".join(second) + " "]


def piece_lines():
    lines = []
    for k, count in enumerate((3, 4, 5, 6, 3, 4, 5)):
        angle = -math.pi / 2 + 2 * math.pi * k / 7
        parts = [f"I{0xE010 + k} W{W} H{H}"]
        parts += contour_parts(split_to(leaf(angle, 3.0, 17.0, 7.0), count))
        lines.append(" ".join(parts) + " ")
    return lines


# --- checks --------------------------------------------------------------------------------

def segments_of(line):
    return sum(1 for token in line.split() if token[0] in "MLCZ")


def points_of(line):
    tokens = line.split()
    values = []
    for token in tokens:
        if token[0] in "IWH":
            continue
        rest = token[1:] if token[0].isalpha() else token
        if rest:
            values.append(float(rest))
    return list(zip(values[0::2], values[1::2]))


def check_subpaths(line):
    """Every outline after a Z starts again with M: a shader walking the path draws from the
    last point of a closed outline to the next point otherwise."""
    commands = [t[0] for t in line.split() if t[0] in "MLCZ"]
    for before, after in zip(commands, commands[1:]):
        if before == "Z" and after != "M":
            raise ValueError(f"{line[:12]!r}...: the path goes on after Z without M")


def check(char, line):
    points = points_of(line)
    xs, ys = [p[0] for p in points], [p[1] for p in points]
    if any(t[0] not in "IWHMLZ" for t in line.split() if t[0].isalpha()):
        raise ValueError(f"{char!r}: block glyphs use straight lines only")
    if any(abs(v / 1.25 - round(v / 1.25)) > 1e-9 for v in xs + ys):
        raise ValueError(f"{char!r}: off the 1.25 grid")
    if min(xs) < 10 or max(xs) > 35 or min(ys) < 10 or max(ys) > 55:
        raise ValueError(f"{char!r}: outside x 10-35, y 10-55")
    if char.isupper() or char.isdigit():
        if (min(xs), max(xs), min(ys), max(ys)) != (10, 35, 10, 45):
            raise ValueError(f"{char!r}: capitals and digits span x 10-35, y 10-45")
    if char.islower() and max(ys) > 45 and char not in "gjpqy":
        raise ValueError(f"{char!r}: only g, j, p, q and y descend")


def self_test():
    """The checks refuse what they are there to refuse."""
    check_subpaths("I1 W45 H65 M1 1 L2 2 Z M3 3 L4 4 Z")
    try:
        check_subpaths("I1 W45 H65 M1 1 L2 2 Z L3 3 Z")
    except ValueError:
        return 0
    print("a path going on after Z without M was accepted", file=sys.stderr)
    return 1


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "core", "assets", "font_glyphs.txt")
    lines = [FALLBACK]
    for code in range(33, 127):
        line = block_line(chr(code))
        check(chr(code), line)
        lines.append(line)
    if lines[65 - 32] != LETTER_A:
        raise ValueError("the letter A no longer matches its reference outline")
    lines.append(gear_line())
    lines.append(DISC)
    lines += mark_lines()
    lines += piece_lines()

    for line in lines:
        check_subpaths(line)
    counts = [segments_of(line) for line in lines]
    if max(counts) > 34 or segments_of(lines[95]) != 34:
        raise ValueError(f"segment counts: gear {segments_of(lines[95])}, largest {max(counts)}")
    if [segments_of(line) for line in lines[97:99]] != [22, 23]:
        raise ValueError("the brand marks have 22 and 23 segments")
    if not all(5 <= segments_of(line) <= 8 for line in lines[99:]):
        raise ValueError("each brand-mark piece has 5 to 8 segments")
    assert len(lines) == 106

    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
