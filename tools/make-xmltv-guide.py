#!/usr/bin/env python3
"""Writes an XMLTV guide of about a given size.

  make-xmltv-guide.py MEGABYTES OUT [--gzip]

Channels carry ids, Chinese and English display names and icons; programmes carry titles,
descriptions and categories, in the order real grabbers write them (by channel, then by time, with
a few out of order). Times have the "yyyyMMddHHmmss +hhmm" form. About 470 bytes per programme.
"""
import gzip
import random
import sys


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    target = float(sys.argv[1]) * 1024 * 1024
    path = sys.argv[2]
    rng = random.Random(114)
    opener = gzip.open if "--gzip" in sys.argv[3:] else open
    channels = max(10, int(target / 470 / 170))  # ~170 programmes per channel
    with opener(path, "wb") as out:
        out.write(b'<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE tv SYSTEM "xmltv.dtd">\n'
                  b'<tv generator-info-name="make-xmltv-guide" source-info-url="http://127.0.0.1/">\n')
        for c in range(channels):
            out.write((f'  <channel id="ch{c}">\n    <display-name lang="zh">频道{c}</display-name>\n'
                       f'    <display-name lang="en">Channel {c}</display-name>\n'
                       f'    <icon src="http://127.0.0.1/logo/{c}.png" />\n  </channel>\n').encode("utf-8"))
        written = 0
        c = 0
        base = 1704038400  # 2024-01-01 00:00 +0800 as local wall time below
        while written < target:
            for p in range(170):
                start = base + p * 1800 + (900 if rng.random() < 0.02 else 0)
                s = start
                st = f"2024{1 + (s // 86400) // 28 % 12:02d}{1 + (s // 86400) % 28:02d}{(s // 3600) % 24:02d}{(s // 60) % 60:02d}00 +0800"
                e = s + 1800
                et = f"2024{1 + (e // 86400) // 28 % 12:02d}{1 + (e // 86400) % 28:02d}{(e // 3600) % 24:02d}{(e // 60) % 60:02d}00 +0800"
                block = (f'  <programme start="{st}" stop="{et}" channel="ch{c % channels}">\n'
                         f'    <title lang="zh">节目 {p} 第{rng.randint(1, 99)}集 &amp; 精彩回顾</title>\n'
                         f'    <desc lang="zh">这是一段关于节目 {p} 的介绍文字，内容包括嘉宾访谈与现场报道，并回顾本周热点新闻与观众来信。主持人与专家一起讨论相关话题。</desc>\n'
                         f'    <category lang="en">Series</category>\n  </programme>\n').encode("utf-8")
                out.write(block)
                written += len(block)
                if written >= target:
                    break
            c += 1
        out.write(b"</tv>\n")


if __name__ == "__main__":
    main()
