#!/usr/bin/env bash
# Runs a command inside a private D-Bus session, with an unlocked gnome-keyring when one is
# installed, so credential-store code meets a real Secret Service.
set -euo pipefail
if [ -z "${TAVOLEN_IN_SESSION_BUS:-}" ]; then
  export TAVOLEN_IN_SESSION_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
if command -v gnome-keyring-daemon >/dev/null 2>&1; then
  export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
  chmod 700 "$XDG_RUNTIME_DIR"
  eval "$(printf 'test-password' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
  export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
fi
exec "$@"
