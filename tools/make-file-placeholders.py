#!/usr/bin/env python3
"""Draws the folder tab's placeholders into assets/images: ic_folder.png (a folder),
ic_posterwall.png (a wall of posters, for NFO entries) and ic_video_file.png (a file with a play
mark). 200x200, grey on transparent, shown fitted inside the tiles and rows. Pure Python."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "assets", "images")
SIZE = 200
SS = 3
DARK = (0x9A, 0xA3, 0xAD)
LIGHT = (0xB7, 0xBE, 0xC6)
WHITE = (0xFF, 0xFF, 0xFF)


def write_png(path, pixels):
    raw = bytearray()
    for y in range(SIZE):
        raw.append(0)
        for x in range(SIZE):
            raw.extend(pixels[y * SIZE + x])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and x0 <= x <= x1 and y0 <= y <= y1
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                hit = not hit
        return hit
    return inside


def render(shapes):
    """shapes: (colour, inside) painted in order; averaged over SS*SS samples per pixel."""
    pixels = []
    for py in range(SIZE):
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
                    colour = None
                    for c, inside in shapes:
                        if inside(x, y):
                            colour = c
                    if colour:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 255
            n = SS * SS
            a = acc[3] / n
            if a == 0:
                pixels.append((0, 0, 0, 0))
            else:
                k = acc[3] / 255
                pixels.append((round(acc[0] / k), round(acc[1] / k), round(acc[2] / k), round(a)))
    return pixels


write_png(os.path.join(OUT, "ic_folder.png"), render([
    (DARK, rounded(24, 50, 92, 80, 8)),
    (DARK, rounded(24, 64, 176, 156, 10)),
    (LIGHT, rounded(24, 80, 176, 156, 10)),
]))
write_png(os.path.join(OUT, "ic_posterwall.png"), render([
    (DARK, rounded(28, 40, 78, 110, 6)), (DARK, rounded(86, 40, 136, 110, 6)),
    (DARK, rounded(144, 40, 172, 110, 6)), (LIGHT, rounded(28, 118, 78, 160, 6)),
    (LIGHT, rounded(86, 118, 136, 160, 6)), (LIGHT, rounded(144, 118, 172, 160, 6)),
]))
write_png(os.path.join(OUT, "ic_video_file.png"), render([
    (LIGHT, polygon([(52, 28), (124, 28), (152, 56), (152, 172), (52, 172)])),
    (DARK, polygon([(124, 28), (152, 56), (124, 56)])),
    (WHITE, polygon([(88, 86), (88, 138), (130, 112)])),
]))
