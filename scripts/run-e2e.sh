#!/usr/bin/env bash
# End-to-end tests: the real host window driven through WebKitWebDriver. Run under a display
# (scripts/run-tests.sh runs it inside scripts/with-xvfb.sh). Every process the tests start
# is stopped by the tests themselves; the trap catches what an aborted run leaves.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
[ -n "${DISPLAY:-}" ] || { echo "run-e2e: no DISPLAY; use scripts/with-xvfb.sh" >&2; exit 1; }
[ -x "$build/Tarnwick.app/Contents/MacOS/tarnwick" ] || { echo "run-e2e: the app was not built in $build" >&2; exit 1; }
cmake --build "$build" --target tarnwick-test-host tarnwick-test-worker tarnwick-test-file-manager >/dev/null

TARNWICK_BUILD="$build" setsid -w node --test --test-concurrency=1 e2e/ &
runner=$!
trap 'kill -TERM -- -$runner 2>/dev/null || true' EXIT INT TERM
wait $runner
trap - EXIT INT TERM

# An installed 2.0.6 bundle updates itself to 2.0.7 and relaunches (builds its own two versions).
bash host/updater/e2e/update_relaunch_e2e.sh "$build/e2e-update"
