#!/usr/bin/env python3
"""Draws assets/images/ic_classify_cover.png, the cover of a media library without a picture of its
own in the video overview's library strip (360x200, shown at 180x100): a slate-blue gradient with
a rack of three posters. Pure Python; shares the PNG writer of make-detail-images.py."""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("detail_images", os.path.join(HERE, "make-detail-images.py"))
images = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(images)

W, H = 360.0, 200.0


def rounded_rect(x, y, left, top, width, height, radius):
    """Whether (x, y) lies in the rounded rectangle."""
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return math.hypot(x - cx, y - cy) <= radius and left <= x <= left + width and top <= y <= top + height


def cover(x, y):
    t = (x / W * 0.6 + y / H * 0.4)
    base = (0.22 + 0.10 * t, 0.30 + 0.08 * t, 0.45 + 0.10 * t, 1)
    out = base
    # three posters leaning on each other, the middle one in front
    posters = [(-12, 118, 0.70), (12, 206, 0.70), (0, 162, 0.92)]
    for angle, centre, light in posters:
        a = math.radians(angle)
        dx, dy = x - centre, y - 104
        rx = dx * math.cos(a) + dy * math.sin(a)
        ry = -dx * math.sin(a) + dy * math.cos(a)
        if rounded_rect(rx, ry, -34, -52, 68, 104, 8):
            shade = light - 0.10 * (ry + 52) / 104
            out = (shade, shade, min(1.0, shade + 0.04), 1)
            # a play triangle on the front poster
            if angle == 0 and -10 <= rx <= 14 and abs(ry) <= (14 - rx) * 0.58:
                out = (0.30, 0.42, 0.62, 1)
    return out


if __name__ == "__main__":
    path = os.path.join(HERE, "..", "assets", "images", "ic_classify_cover.png")
    images.write_png(path, int(W), int(H), images.render(int(W), int(H), cover))
