#!/usr/bin/env bash
# Runs a command inside a private D-Bus session, with an unlocked gnome-keyring when one is
# installed, so credential-store code meets a real Secret Service.
set -euo pipefail
if [ -z "${TAVOLEN_IN_SESSION_BUS:-}" ]; then
  export TAVOLEN_IN_SESSION_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
# Each session gets keyring files of its own: suites running side by side must not share (and
# overwrite) one login keyring under the home directory.
private=$(mktemp -d)
trap 'rm -rf "$private"' EXIT
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  mkdir -p "$private/runtime" "$private/data"
  chmod 700 "$private/runtime"
  export XDG_RUNTIME_DIR="$private/runtime"
  eval "$(printf 'test-password' | XDG_DATA_HOME="$private/data" gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
"$@"
