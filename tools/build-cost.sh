#!/usr/bin/env bash
# What a cold build costs, as a new clone on a two-core machine without a compiler cache sees it.
#
#   tools/build-cost.sh [--rev REV] [--cpus LIST] [--jobs N] [--touch FILE] [--keep] [-- CMAKE ARGS]
#
# Copies the sources (the working tree as it is, or the commit REV) into a temporary folder,
# configures them there with the default preset (the build `make test` and CI make), builds
# them with CCACHE_DISABLE=1 under `taskset -c LIST ... -jN` (default 0,1 and 2), then touches
# FILE (default: one driver .cpp) and builds again.
# Prints the wall times, the summed compile CPU time, the CPU-seconds per thousand lines of C++
# and the ten slowest objects from .ninja_log. Nothing is asserted; the figures are the result.
# Arguments after -- go to the CMake configure step (e.g. -DTAVOLEN_PCH=OFF).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
rev=""
cpus="0,1"
jobs=2
touch_file="src/drivers/media_server/mediabrowser/mediabrowserdriver.cpp"
keep=0
cmake_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --rev) rev="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --touch) touch_file="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --) shift; cmake_args=("$@"); break ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) echo "build-cost: unknown argument $1" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d "${TMPDIR:-/tmp}/tavolen-build-cost.XXXXXX")"
if [ "$keep" -eq 0 ]; then
  trap 'rm -rf "$work"' EXIT
fi
src="$work/src"
bld="$work/build"
mkdir -p "$src"

# A snapshot of the sources, so the build sees neither an old build folder nor later edits.
if [ -n "$rev" ]; then
  git -C "$root" archive "$rev" | tar -x -C "$src"
  label="$(git -C "$root" rev-parse --short "$rev")"
else
  (cd "$root" && git ls-files -z --cached --others --exclude-standard \
    | xargs -0 -I{} sh -c 'test -e "{}" && printf "%s\0" "{}"' \
    | tar --null -T - -cf -) | tar -x -C "$src"
  label="working tree of $(git -C "$root" rev-parse --short HEAD)"
fi

# Every compiler run goes through this launcher, which records its CPU time (user + system).
cpu_log="$work/compile-cpu.log"
launcher="$work/timed-compile.sh"
cat >"$launcher" <<'EOF'
#!/usr/bin/env bash
out=""; prev=""
for a in "$@"; do
  if [ "$prev" = "-o" ]; then out="$a"; fi
  prev="$a"
done
"$@"
rc=$?
# `times` must run in this shell (not a subshell) to see the compiler's CPU time.
times >"$BUILD_COST_LOG.$$"
printf '%s %s\n' "$(tail -n 1 "$BUILD_COST_LOG.$$")" "$out" >>"$BUILD_COST_LOG"
rm -f "$BUILD_COST_LOG.$$"
exit $rc
EOF
chmod +x "$launcher"
: >"$cpu_log"

export CCACHE_DISABLE=1
export BUILD_COST_LOG="$cpu_log"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", b - a }'; }

echo "build-cost: $label, cores $cpus, -j$jobs, in $work"
echo "build-cost: load average before: $(cut -d' ' -f1-3 /proc/loadavg)"

t0=$(now)
# The default preset is what `make test` and CI build; only the compiler launcher is ours.
(cd "$src" && taskset -c "$cpus" cmake --preset default -B "$bld" \
  -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" "${cmake_args[@]}") \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
t1=$(now)
taskset -c "$cpus" cmake --build "$bld" -j"$jobs" >"$work/build.log" 2>&1 \
  || { tail -n 60 "$work/build.log"; exit 1; }
t2=$(now)
cp "$bld/.ninja_log" "$work/cold.ninja_log"

# CPU time of every compile, in seconds: "0m1.234s 0m0.050s output.o".
secs() { awk '{ for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); s += p[1] * 60 + p[2] } } END { printf "%.1f", s }' "$@"; }
cpu=$(secs "$cpu_log")
objects=$(wc -l <"$cpu_log")
loc=$(cd "$src" && find src tests bench -name '*.cpp' -o -name '*.h' | xargs cat | wc -l)

warm=""
if [ -n "$touch_file" ]; then
  if [ ! -e "$src/$touch_file" ]; then
    echo "build-cost: $touch_file does not exist" >&2
    exit 1
  fi
  sleep 1
  touch "$src/$touch_file"
  t3=$(now)
  taskset -c "$cpus" cmake --build "$bld" -j"$jobs" >"$work/warm.log" 2>&1 \
    || { tail -n 60 "$work/warm.log"; exit 1; }
  t4=$(now)
  warm=$(elapsed "$t3" "$t4")
fi

echo "build-cost: load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo "configure wall time:        $(elapsed "$t0" "$t1") s"
echo "build wall time:            $(elapsed "$t1" "$t2") s"
echo "compile CPU time (summed):  $cpu s over $objects compiles"
echo "lines of C++ (src, tests, bench): $loc"
awk -v c="$cpu" -v l="$loc" 'BEGIN { printf "CPU-seconds per 1000 lines: %.1f\n", c * 1000 / l }'
if [ -n "$warm" ]; then
  echo "warm rebuild after touching $touch_file: $warm s"
fi
echo "ten slowest objects (.ninja_log wall time, s; compile CPU time, s):"
# .ninja_log v5: start end mtime output hash, times in ms; the cold build's entries only
# (kept before the warm build).
awk 'NR > 1 && ($4 ~ /\.o$/ || $4 ~ /\.gch$/) { printf "%.1f %s\n", ($2 - $1) / 1000, $4 }' \
    "$work/cold.ninja_log" | sort -rn | head -n 10 | while read -r t o; do
  c=$(grep -F " $o" "$cpu_log" | head -n 1 | secs || true)
  printf '  %6.1f  %6s  %s\n' "$t" "$c" "$o"
done
