#!/usr/bin/env bash
# The command line's fixed cost: a call on a tiny file, end to end (the worker child
# included), against the standard tools on the same file, and what the worker's start alone
# costs. usage: bench/cli/fixed_cost.sh [BUILD_DIR]   (needs hyperfine, identify, pdfinfo)
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
cli="$build/tarnwick-cli"
worker="$build/Tarnwick.app/Contents/MacOS/tarnwick-worker"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -size 8x8 xc:blue tiny.png
"$cli" --quiet images-to-pdf tiny.png -o tiny.pdf

hyperfine -N --warmup 5 --runs "${RUNS:-40}" -i --export-json times.json \
  -n "cli --help" "$cli --help" \
  -n "cli probe" "$cli probe tiny.png" \
  -n "identify" "identify tiny.png" \
  -n "cli pdf-info" "$cli pdf-info tiny.pdf" \
  -n "pdfinfo" "pdfinfo tiny.pdf" \
  -n "worker start" "$worker" >/dev/null

libraries=$(ldd "$worker" | grep -c '=>' || true)
python3 - "$libraries" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open("times.json"))["results"]}
ms = lambda name: r[name]["median"] * 1000
print(f"{'call':14} {'median ms':>10} {'min ms':>8}")
for name in r:
    print(f"{name:14} {ms(name):10.1f} {r[name]['min'] * 1000:8.1f}")
print(f"probe    / identify: {ms('cli probe') / ms('identify'):.2f}")
print(f"pdf-info / pdfinfo : {ms('cli pdf-info') / ms('pdfinfo'):.2f}  (pdf-info makes two calls)")
print(f"worker start: {ms('worker start'):.1f} ms, {sys.argv[1]} shared libraries; "
      f"target for a whole call: 15 ms")
PY
