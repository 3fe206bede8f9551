#!/usr/bin/env python3
"""Writes a channel list shaped like real IPTV lists.

  make-live-list.py m3u  CHANNELS OUT   # extended M3U: tvg-id, tvg-name, tvg-logo, group-title,
                                        # catch-up attributes, #EXTVLCOPT lines, Chinese names, CRLF
  make-live-list.py txt  CHANNELS OUT   # group-line text list ("name,#genre#" then "name,address")

Names repeat inside a group every few channels (a second source of one channel), as in real lists.
"""
import random
import sys

GROUPS = ["央视频道", "卫视频道", "地方频道", "港澳台", "体育,赛事", "电影", "少儿", "Music", "News", "纪录片"]
NAMES = ["CCTV{n}", "湖南卫视{n}", "浙江卫视{n}", "东方卫视{n}", "凤凰中文{n}", "BBC World {n}", "HBO {n}", "体育频道{n}"]


def m3u(count, out, rng):
    lines = ['#EXTM3U x-tvg-url="http://127.0.0.1:8/epg.xml.gz" catchup="append"']
    for i in range(count):
        group = GROUPS[(i // 500) % len(GROUPS)]
        n = i // 3  # three entries in a row share a name: one channel, several sources
        name = NAMES[n % len(NAMES)].format(n=n)
        attrs = (f'tvg-id="ch{n}" tvg-name="{name}" tvg-logo="http://127.0.0.1:8/logo/{n}.png" '
                 f'group-title="{group}"')
        if i % 4 == 0:
            attrs += ' catchup="default" catchup-source="?playseek=${(b)yyyyMMddHHmmss}-${(e)yyyyMMddHHmmss}"'
        lines.append(f'#EXTINF:-1 {attrs},{name} 高清')
        if rng.random() < 0.3:
            lines.append('#EXTVLCOPT:http-user-agent=Mozilla/5.0 (Linux; Android 10) AppleWebKit/537.36')
            lines.append('#EXTVLCOPT:http-referrer=http://127.0.0.1:8/')
        lines.append(f'http://127.0.0.1:8/live/{n}/{i}/index.m3u8?t={rng.getrandbits(32):08x}')
    out.write(("\r\n".join(lines) + "\r\n").encode("utf-8"))


def txt(count, out, rng):
    lines = []
    per_group = max(1, count // len(GROUPS)) if count >= len(GROUPS) else count
    for i in range(count):
        if i % per_group == 0:
            lines.append(f'{GROUPS[(i // per_group) % len(GROUPS)].replace(",", " ")},#genre#')
        n = i // 2
        name = NAMES[n % len(NAMES)].format(n=n)
        lines.append(f'{name},http://127.0.0.1:8/live/{n}/{i}.m3u8?k={rng.getrandbits(48):012x}')
    out.write(("\n".join(lines) + "\n").encode("utf-8"))


def main():
    if len(sys.argv) != 4 or sys.argv[1] not in ("m3u", "txt", "txt1"):
        sys.exit(__doc__)
    kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    rng = random.Random(23)
    with open(path, "wb") as out:
        if kind == "m3u":
            m3u(count, out, rng)
        elif kind == "txt1":  # one group holding every channel
            out.write("全部,#genre#\n".encode("utf-8"))
            for i in range(count):
                out.write(f'频道{i // 2},http://127.0.0.1:8/live/{i}.m3u8\n'.encode("utf-8"))
        else:
            txt(count, out, rng)


if __name__ == "__main__":
    main()
