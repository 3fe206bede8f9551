#!/usr/bin/env python3
"""CPU time of single compiles in an existing build folder, for comparing objects side by side.

    tools/object-cost.py [--build DIR] [--jobs N] [--repeat R] [--top K] [REGEX ...]

Re-runs the compile commands of DIR/compile_commands.json whose output (or source) matches one of
the REGEXes (all when none is given) with the compiler cache off, writing to a scratch folder, and
prints each object's CPU time (user + system of the compiler and its children) in seconds, the
slowest first. With --repeat R every compile runs R times in turn and the smallest time counts:
on a machine that others load, CPU time still varies, so compare two variants in one run (one
after the other, by pattern), never figures from different sittings.
Precompiled headers and generated sources must exist already (build DIR once before).
"""
import argparse
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--repeat", type=int, default=1)
    ap.add_argument("--top", type=int, default=0, help="print only the K slowest")
    ap.add_argument("patterns", nargs="*")
    args = ap.parse_args()

    with open(os.path.join(args.build, "compile_commands.json")) as f:
        entries = json.load(f)
    pats = [re.compile(p) for p in args.patterns]
    chosen = []
    for e in entries:
        argv = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        out = argv[argv.index("-o") + 1] if "-o" in argv else e["file"]
        if pats and not any(p.search(out) or p.search(e["file"]) for p in pats):
            continue
        chosen.append((out, e["directory"], argv))
    if not chosen:
        sys.exit("object-cost: no compile command matches")

    scratch = tempfile.mkdtemp(prefix="object-cost.")
    env = dict(os.environ, CCACHE_DISABLE="1")

    def run(item):
        idx, (out, cwd, argv) = item
        # Drop a compiler launcher (env ...; ccache) and write the object somewhere else.
        cmd = list(argv)
        while cmd and (os.path.basename(cmd[0]) in ("ccache", "env") or "=" in cmd[0]):
            cmd.pop(0)
        o = cmd.index("-o")
        cmd[o + 1] = os.path.join(scratch, "%d.o" % idx)
        # No dependency file: the build's own must stay as it is.
        clean, skip = [], False
        for c in cmd:
            if skip:
                skip = False
            elif c in ("-MF", "-MT", "-MQ"):
                skip = True
            elif c not in ("-MD", "-MMD"):
                clean.append(c)
        cmd = clean
        best = None
        for _ in range(args.repeat):
            pid = os.fork()
            if pid == 0:
                os.chdir(cwd)
                fd = os.open(os.devnull, os.O_WRONLY)
                os.dup2(fd, 1)
                os.dup2(fd, 2)
                os.execvpe(cmd[0], cmd, env)
            _, status, ru = os.wait4(pid, 0)
            t = ru.ru_utime + ru.ru_stime
            if status != 0:
                return out, None
            best = t if best is None else min(best, t)
        return out, best

    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(run, enumerate(chosen)))
    results.sort(key=lambda r: -(r[1] or 0))
    if args.top:
        results = results[: args.top]
    total = 0.0
    for out, t in results:
        if t is None:
            print("  failed  %s" % out)
        else:
            total += t
            print("%7.2f  %s" % (t, out))
    print("%7.2f  total of %d compiles" % (total, len(results)))
    subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    main()
