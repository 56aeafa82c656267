#!/usr/bin/env bash
# Host benchmarks (not tests): start-up time and idle memory against MiniBrowser.
# Usage: bench/host/run.sh [build dir] [runs]   (starts its own Xvfb when DISPLAY is unset)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
runs=${2:-5}
if [ -z "${DISPLAY:-}" ]; then
  exec bash scripts/with-xvfb.sh node bench/host/startup_memory.mjs "$build" "$runs"
fi
exec node bench/host/startup_memory.mjs "$build" "$runs"
