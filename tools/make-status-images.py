#!/usr/bin/env python3
"""Draws the program's small images (logo, empty and error status) as PNG files, without any
image library: python3 tools/make-status-images.py assets/images"""
import math
import struct
import sys
import zlib


def png(path, size, shade):
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(shade(x + 0.5, y + 0.5))
    def chunk(kind, data):
        c = struct.pack(">I", len(data)) + kind + data
        return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def cover(d):
    """Anti-aliased coverage of a signed distance (negative inside)."""
    return max(0.0, min(1.0, 0.5 - d))


def mix(layers):
    r = g = b = a = 0.0
    for (cr, cg, cb, ca), cov in layers:
        alpha = ca * cov
        r = cr * alpha + r * (1 - alpha)
        g = cg * alpha + g * (1 - alpha)
        b = cb * alpha + b * (1 - alpha)
        a = alpha + a * (1 - alpha)
    if a == 0:
        return (0, 0, 0, 0)
    return (int(r / a * 255 + .5), int(g / a * 255 + .5), int(b / a * 255 + .5), int(a * 255 + .5))


def rounded_box(x, y, cx, cy, hw, hh, r):
    qx = abs(x - cx) - hw + r
    qy = abs(y - cy) - hh + r
    return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r


def segment(x, y, ax, ay, bx, by):
    px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
    t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - vx * t, py - vy * t)


RED = (0xFB / 255, 0x4E / 255, 0x4E / 255, 1.0)
GREY = (0.62, 0.64, 0.68, 1.0)
LIGHT = (0.62, 0.64, 0.68, 0.25)
WHITE = (1, 1, 1, 1)


def logo(x, y):
    s = 256
    body = rounded_box(x, y, s / 2, s / 2, 112, 112, 48)
    bar = rounded_box(x, y, s / 2, 78, 70, 14, 14)
    stem = rounded_box(x, y, s / 2, 148, 14, 70, 14)
    return mix([(RED, cover(body)), (WHITE, cover(min(bar, stem)))])


def empty(x, y):
    s = 400
    shadow = math.hypot((x - s / 2) / 150, (y - 330) / 18) - 1
    tray = rounded_box(x, y, s / 2, 230, 120, 70, 18)
    lid = abs(rounded_box(x, y, s / 2, 230, 120, 70, 18)) - 5
    slot = segment(x, y, 150, 215, 250, 215) - 6
    return mix([(LIGHT, cover(shadow * 18)), (LIGHT, cover(tray)), (GREY, cover(min(lid, slot)))])


def error(x, y):
    s = 400
    shadow = math.hypot((x - s / 2) / 150, (y - 340) / 18) - 1
    ring = math.hypot(x - s / 2, y - 190) - 120
    line = segment(x, y, 200, 120, 200, 210) - 12
    dot = math.hypot(x - 200, y - 255) - 14
    return mix([(LIGHT, cover(shadow * 18)), (LIGHT, cover(ring)), (GREY, cover(abs(ring) - 6)),
                 (GREY, cover(min(line, dot)))])


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/images"
    png(out + "/logo.png", 256, logo)
    png(out + "/ic_status_empty.png", 400, empty)
    png(out + "/ic_status_error.png", 400, error)
