#!/usr/bin/env bash
# Every test: C++ unit tests, front-end unit tests and lint, then end-to-end tests.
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
echo "== All tests passed"
