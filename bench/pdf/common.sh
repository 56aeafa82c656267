# Sourced by the PDF benchmarks: `bench_setup BUILD_DIR TOOL...` sets `cli` (tarnwick-cli of
# BUILD_DIR), checks that every TOOL is on PATH, and moves into a fresh work folder `work`
# that is removed at exit. `here` must name the benchmark's folder.
bench_setup() {
  local build="$1"
  shift
  cli="$(cd "$build" && pwd)/tarnwick-cli"
  [ -x "$cli" ] || { echo "tarnwick-cli not found in $build" >&2; exit 1; }
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
  done
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}
