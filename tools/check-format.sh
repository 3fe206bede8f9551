#!/usr/bin/env bash
# Checks C++ files against .clang-format (clang-format 14; other versions format differently).
#
#   tools/check-format.sh [COMMIT]
#
# With COMMIT: the .h and .cpp files that differ between COMMIT and the working tree (added,
# copied, modified or renamed); without: every tracked .h and .cpp file. Prints each file that
# clang-format would change and ends with status 1 when there is one. Changes nothing; to format a
# file: clang-format-14 -i FILE.
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null 2>&1 && "$candidate" --version | grep -q 'version 14\.'; then
    formatter="$candidate"
    break
  fi
done
if [ -z "$formatter" ]; then
  echo "check-format: clang-format 14 is not installed (apt-get install clang-format-14)" >&2
  exit 2
fi

if [ $# -gt 1 ]; then
  sed -n '2,9p' "$0" >&2
  exit 2
fi
files=()
if [ $# -eq 1 ]; then
  if ! git rev-parse --verify --quiet "$1^{commit}" >/dev/null; then
    echo "check-format: $1 is not a commit" >&2
    exit 2
  fi
  mapfile -t files < <(git diff --name-only --diff-filter=ACMR "$1" -- '*.h' '*.cpp')
else
  mapfile -t files < <(git ls-files -- '*.h' '*.cpp')
fi
if [ ${#files[@]} -eq 0 ]; then
  exit 0
fi

# One line per file that differs from its formatted text.
export formatter
differing=$(printf '%s\0' "${files[@]}" | xargs -0 -r -n 20 -P "$(nproc)" sh -c '
  for f in "$@"; do
    "$formatter" --style=file "$f" | cmp -s - "$f" || echo "$f"
  done' sh | sort)
if [ -n "$differing" ]; then
  echo "$differing"
  count=$(printf '%s\n' "$differing" | wc -l)
  echo "check-format: $count file(s) differ from .clang-format (clang-format-14 -i FILE formats one)" >&2
  exit 1
fi
