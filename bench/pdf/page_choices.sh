#!/usr/bin/env bash
# The page choices on real manuals from Debian's doc packages (r-doc-pdf's fullrefman,
# valgrind's manual, gnuplot-doc's gnuplot.pdf), against qpdf in the same run:
#   - organise: the whole manual in a shuffled order, against `qpdf IN --pages . ORDER --`;
#   - thumbnails at 160 px: time to the first 24 and to all pages, pinned to 8 cores;
#   - split every page, pinned to 1, 2, 4 and 8 cores: time and peak memory, against
#     `qpdf --split-pages` (which writes no object streams; ours do);
#   - merge of two manuals and of 20 and 200 one-page files (pages of the valgrind manual)
#     through tarnwick-cli, against `qpdf --empty --pages` with and without object streams.
# Usage: bench/pdf/page_choices.sh [BUILD_DIR] [RUNS]. Medians of RUNS (3), worst beside.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-build}"
runs="${2:-3}"
source "$here/common.sh"
cmake --build "$build" --target pdf_page_choices tarnwick-cli tarnwick-worker >/dev/null
driver="$(cd "$build" && pwd)/core/pdf/pdf_page_choices"
bench_setup "$build" qpdf taskset python3 /usr/bin/time

fullrefman=/usr/share/R/doc/manual/fullrefman.pdf
gnuplot=/usr/share/doc/gnuplot/gnuplot.pdf
valgrind_gz=/usr/share/doc/valgrind/valgrind_manual.pdf.gz
for f in "$fullrefman" "$gnuplot" "$valgrind_gz"; do
  [ -r "$f" ] || { echo "missing $f (apt-get install r-doc-pdf gnuplot-doc valgrind)" >&2; exit 1; }
done
cp "$fullrefman" fullrefman.pdf
cp "$gnuplot" gnuplot.pdf
zcat "$valgrind_gz" > valgrind.pdf

# "median worst" of the runs of a command's elapsed seconds or peak KiB (field 1 or 2).
measure() {
  local field="$1"
  shift
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o t.txt "$@" >/dev/null 2>&1
    tail -1 t.txt | cut -d" " -f"$field"
  done | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)], a[NR]}'
}

echo "== organise: the whole document reordered (seconds: median worst)"
for doc in fullrefman gnuplot valgrind; do
  n=$(qpdf --show-npages $doc.pdf)
  python3 -c "import random; r=random.Random(1); l=list(range(1,$n+1)); r.shuffle(l); print(','.join(map(str,l)))" > order.txt
  sed 's/\([0-9]\+\)/0:\1/g' order.txt > plan.txt
  echo "$doc ($n pages): ours $(measure 1 "$driver" organise $doc.pdf "$(cat plan.txt)" o.pdf)" \
       " qpdf $(measure 1 qpdf $doc.pdf --pages . "$(cat order.txt)" -- q.pdf)"
done

echo "== thumbnails, 160 px, 8 cores (seconds to the first 24, to all)"
for doc in fullrefman gnuplot valgrind; do
  for _ in $(seq "$runs"); do taskset -c 0-7 "$driver" thumbnails $doc.pdf 160 24; done |
    sort -g -k2 | awk -v d=$doc '{f[NR]=$1; a[NR]=$2} END {m=int((NR+1)/2); print d ": first 24 " f[m] ", all " a[m] " (worst " a[NR] "), pages " $3}'
done

echo "== split every page (seconds, KiB: median worst)"
mkdir -p parts
for doc in gnuplot valgrind fullrefman; do
  for cores in 0 0-1 0-3 0-7; do
    echo "$doc cores $cores: ours $(measure 1 taskset -c $cores "$driver" split $doc.pdf o.zip) s," \
         "$(measure 2 taskset -c $cores "$driver" split $doc.pdf o.zip) KiB"
  done
  echo "$doc qpdf: $(measure 1 qpdf --split-pages $doc.pdf parts/p.pdf) s, $(measure 2 qpdf --split-pages $doc.pdf parts/p.pdf) KiB"
  rm -f parts/*
done
echo "idle: ours $(measure 2 "$driver" split /dev/null o.zip) KiB, qpdf $(measure 2 qpdf --show-npages valgrind.pdf) KiB"

echo "== merge through tarnwick-cli (seconds: median worst)"
qpdf --split-pages valgrind.pdf parts/v.pdf
small20=$(ls parts/*.pdf | head -20)
small200=$(ls parts/*.pdf | head -200)
for set in "two manuals:gnuplot.pdf valgrind.pdf" "20 files:$small20" "200 files:$small200"; do
  name="${set%%:*}"
  files="${set#*:}"
  mkdir -p out
  # shellcheck disable=SC2086
  echo "$name: ours $(measure 1 "$cli" merge $files -o out/m.pdf) s, $(measure 2 "$cli" merge $files -o out/m.pdf) KiB;" \
       "qpdf $(measure 1 qpdf --empty --pages $files -- q.pdf) s, $(measure 2 qpdf --empty --pages $files -- q.pdf) KiB;" \
       "with object streams $(measure 1 qpdf --empty --object-streams=generate --pages $files -- q.pdf) s"
  rm -rf out
done
