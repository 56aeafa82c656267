#!/usr/bin/env bash
# Every test: C++ unit tests, front-end unit tests and lint, end-to-end tests, then the
# Debian package installed and run.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

echo "== C++ unit tests"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

echo "== Front-end unit tests and lint"
(cd frontend && npm run --silent lint && npx vitest run --passWithNoTests)

if [ -f scripts/run-e2e.sh ]; then
  echo "== End-to-end tests"
  bash scripts/run-e2e.sh "$build"
fi
echo "== Debian package: build, install with apt, start the app, convert with the CLI, remove"
make --no-print-directory deb BUILD="$build"
bash scripts/check-deb.sh "$build-release"
echo "== All tests passed"
