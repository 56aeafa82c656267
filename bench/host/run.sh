#!/usr/bin/env bash
# Host benchmarks (not tests): start-up time and idle memory against MiniBrowser, or (soak)
# host and worker memory over many conversions in the real window.
# Usage: bench/host/run.sh [build dir] [runs]
#        bench/host/run.sh soak [build dir] [conversions] [photo.jpg] [doc.pdf]
#   (starts its own Xvfb when DISPLAY is unset)
set -euo pipefail
cd "$(dirname "$0")/../.."
script=bench/host/startup_memory.mjs
if [ "${1:-}" = soak ]; then
  script=bench/host/conversion_memory.mjs
  shift
fi
build=$(cd "${1:-build}" && pwd)
shift || true
if [ "$script" = bench/host/startup_memory.mjs ]; then set -- "${1:-5}"; fi
if [ -z "${DISPLAY:-}" ]; then
  exec bash scripts/with-xvfb.sh node "$script" "$build" "$@"
fi
exec node "$script" "$build" "$@"
