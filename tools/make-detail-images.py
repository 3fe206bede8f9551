#!/usr/bin/env python3
"""Draws the two small pictures of the video detail page into assets/images:
ic_tomato.png (the critic-rating mark, 48x48 shown at 12x12) and ic_person_cover.png (the
placeholder of a person without portrait, 200x240 shown at 100x120). Pure Python, no libraries."""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "assets", "images")
SS = 4  # samples per pixel and axis


def write_png(path, width, height, pixels):
    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for x in range(width):
            raw.extend(pixels[y * width + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) in 0..1 at a point in pixel units; averaged over SS*SS samples."""
    pixels = []
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                colour = [acc[i] / acc[3] for i in range(3)]
            else:
                colour = [0, 0, 0]
            pixels.append(bytes([round(c * 255) for c in colour] + [round(alpha * 255)]))
    return pixels


def over(top, bottom):
    ta = top[3]
    ba = bottom[3] * (1 - ta)
    a = ta + ba
    if a == 0:
        return (0, 0, 0, 0)
    return tuple((top[i] * ta + bottom[i] * ba) / a for i in range(3)) + (a,)


def tomato(x, y):
    s = 48.0
    cx, cy, r = s / 2, s * 0.56, s * 0.40
    out = (0, 0, 0, 0)
    d = math.hypot((x - cx) / 1.08, y - cy)
    if d <= r:
        # a little light at the upper left
        light = max(0.0, 1 - math.hypot(x - cx + r * 0.35, y - cy + r * 0.35) / (r * 0.9)) * 0.35
        out = (0.90 + 0.1 * light, 0.18 + 0.5 * light, 0.12 + 0.4 * light, 1)
    # five leaves around the stalk
    lx, ly = cx, cy - r * 0.82
    for k in range(5):
        ang = -math.pi / 2 + k * 2 * math.pi / 5
        ex, ey = lx + math.cos(ang) * s * 0.13, ly + math.sin(ang) * s * 0.07
        if math.hypot((x - (lx + ex) / 2) / (s * 0.10), (y - (ly + ey) / 2) / (s * 0.045)) <= 1:
            out = over((0.20, 0.62, 0.20, 1), out)
    if abs(x - cx) <= s * 0.03 and ly - s * 0.14 <= y <= ly:
        out = over((0.16, 0.50, 0.16, 1), out)
    return out


def person(x, y):
    w, h = 200.0, 240.0
    base = (0.62, 0.64, 0.68, 1)
    fg = (0.85, 0.86, 0.88, 1)
    if math.hypot(x - w / 2, y - h * 0.38) <= w * 0.18:
        return fg
    # shoulders: the upper half of an ellipse under the head
    if y >= h * 0.60 and math.hypot((x - w / 2) / (w * 0.34), (y - h * 0.86) / (h * 0.26)) <= 1:
        return fg
    return base


if __name__ == "__main__":
    write_png(os.path.join(OUT, "ic_tomato.png"), 48, 48, render(48, 48, tomato))
    write_png(os.path.join(OUT, "ic_person_cover.png"), 200, 240, render(200, 240, person))
