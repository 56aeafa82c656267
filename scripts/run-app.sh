#!/usr/bin/env bash
# Starts the app from its bundle; on a machine without a display, under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
app="${1:-build}/Tarnwick.app/Contents/MacOS/tarnwick"
[ -x "$app" ] || { echo "run-app: $app was not built" >&2; exit 1; }
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec bash scripts/with-xvfb.sh "$app"
fi
exec "$app"
