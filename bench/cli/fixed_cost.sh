#!/usr/bin/env bash
# The command line's fixed cost: a call on a tiny file, end to end (the worker child
# included), against the standard tools on the same file; a call that does no work (an
# empty file, refused at once) for the cost before work starts; and the worker's start alone.
# usage: bench/cli/fixed_cost.sh [BUILD_DIR [OTHER_BUILD_DIR]]   (hyperfine, identify, pdfinfo)
# With a second build, its figures are printed beside the first's (before -> after).
set -euo pipefail
builds=()
for b in "${@:-build}"; do builds+=("$(cd "$b" && pwd)"); done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
convert -size 8x8 xc:blue tiny.png
"${builds[0]}/tarnwick-cli" --quiet images-to-pdf tiny.png -o tiny.pdf
: >empty.pdf

for i in "${!builds[@]}"; do
  cli="${builds[$i]}/tarnwick-cli"
  worker="${builds[$i]}/Tarnwick.app/Contents/MacOS/tarnwick-worker"
  hyperfine -N --warmup 5 --runs "${RUNS:-40}" -i --export-json "times$i.json" \
    -n "cli --help" "$cli --help" \
    -n "cli no work" "$cli check-protection empty.pdf" \
    -n "cli probe" "$cli probe tiny.png" \
    -n "identify" "identify tiny.png" \
    -n "cli pdf-info" "$cli pdf-info tiny.pdf" \
    -n "pdfinfo" "pdfinfo tiny.pdf" \
    -n "worker start" "$worker" >/dev/null 2>&1
  ldd "$worker" | grep -c '=>' >"libraries$i" || true
done

python3 - "${#builds[@]}" <<'PY'
import json, sys
n = int(sys.argv[1])
runs = [{x["command"]: x["median"] * 1000 for x in json.load(open(f"times{i}.json"))["results"]}
        for i in range(n)]
libs = [open(f"libraries{i}").read().strip() for i in range(n)]
print(f"{'median ms':14}" + "".join(f"{'build ' + str(i + 1):>10}" for i in range(n)))
for name in runs[0]:
    print(f"{name:14}" + "".join(f"{r[name]:10.1f}" for r in runs))
print(f"{'libraries':14}" + "".join(f"{l:>10}" for l in libs))
for label, ours, peer in (("probe / identify", "cli probe", "identify"),
                          ("pdf-info / pdfinfo", "cli pdf-info", "pdfinfo")):
    print(f"{label:20}" + "".join(f"{r[ours] / r[peer]:8.2f}" for r in runs))
print("target: 15 ms before work starts ('cli no work': start, worker, sandbox, one call)")
PY
