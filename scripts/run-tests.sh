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

# A system whose Node.js is older than the front end's toolchain needs gets one from the npm
# registry; this machine's may be new enough, so that path is taken here on purpose.
echo "== Front end built with the private Node.js"
private_node="$build/private-node"
TARNWICK_PRIVATE_NODE=1 TARNWICK_NODE_DIR="$private_node" bash scripts/install-deps.sh node
private_bin=$(cd "$private_node/bin" && pwd)
expected=$(sed -n 's/^PRIVATE_NODE_VERSION=//p' scripts/install-deps.sh)
[ "$(PATH="$private_bin:$PATH" node --version)" = "v$expected" ] ||
  { echo "run-tests: the private Node.js is not $expected" >&2; exit 1; }
built=$(mktemp -d)
(cd frontend && PATH="$private_bin:$PATH" npm run --silent build -- --outDir "$built" --emptyOutDir >/dev/null)
[ -f "$built/index.html" ] || { echo "run-tests: the private Node.js built no front end" >&2; exit 1; }
rm -rf "$built"
echo "front end built with Node.js $expected from $private_node"

if [ -f scripts/run-e2e.sh ]; then
  echo "== End-to-end tests"
  bash scripts/run-e2e.sh "$build"
fi
echo "== Debian package: build, install with apt, start the app, convert with the CLI, remove"
make --no-print-directory deb BUILD="$build"
bash scripts/check-deb.sh "$build-release"
echo "== All tests passed"
