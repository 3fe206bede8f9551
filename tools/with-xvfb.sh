#!/usr/bin/env bash
# Runs a command under an Xvfb of its own, 1280x720x24 unless XVFB_SCREEN says otherwise. The
# server picks its display number itself (-displayfd) and takes it atomically: suites started
# side by side in their dozens must not race for one number, as xvfb-run -a's search for a free
# lock file does. The display takes connections from this user only (a cookie of its own).
set -euo pipefail
screen="${XVFB_SCREEN:-1280x720x24}"
private=$(mktemp -d)
xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$private"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

export XAUTHORITY="$private/Xauthority"
# One entry of family "wild" with no address and no display number: clients match it on any
# display, and the server takes its cookie whatever number it picks. The 16 random bytes go in as
# printf escapes.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/\([0-9a-f][0-9a-f]\)/\\x\1/g; s/ //g')
printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10'"$cookie" >"$XAUTHORITY"

Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$XAUTHORITY" \
  3>"$private/display" >"$private/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 600); do
  if [ -s "$private/display" ]; then
    break
  fi
  if ! kill -0 "$xvfb" 2>/dev/null; then
    echo "with-xvfb: Xvfb ended before it was ready:" >&2
    cat "$private/xvfb.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$private/display" ]; then
  echo "with-xvfb: Xvfb not ready after 30 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$private/display")"
status=0
"$@" || status=$?
exit "$status"
