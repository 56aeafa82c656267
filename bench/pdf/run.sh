#!/usr/bin/env bash
# PDF benchmarks against the standard command-line tools, in one run, printed as ratios.
#   bench/pdf/run.sh [BUILD_DIR] [PAGES]
# BUILD_DIR holds tarnwick-cli (default: build); PAGES is the manual's length (default 196).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
pages="${2:-196}"
cli="$(cd "$build" && pwd)/tarnwick-cli"
[ -x "$cli" ] || { echo "tarnwick-cli not found in $build" >&2; exit 1; }
for tool in mutool pdftocairo pdftoppm qpdf gs python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Wall time of a command in seconds (its output discarded).
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# Peak resident memory in MiB.
peak_mib() {
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1
  echo "scale=1; $(cat "$work/rss") / 1024" | bc -l
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; }
size_of() { stat -c %s "$1"; }

python3 "$here/make_manual.py" "$pages" > manual.ps
gs -q -sDEVICE=pdfwrite -o manual.pdf manual.ps
echo "manual: $(pdfinfo manual.pdf | awk '/^Pages/ {print $2}') pages, $(size_of manual.pdf) bytes; $(nproc) cores"
echo

echo "== every page at scale 2 to PNG (144 dpi)"
fresh; t_ours=$(seconds "$cli" pdf-to-images --scale 2 manual.pdf -o out)
fresh; t_mutool=$(seconds mutool draw -q -r 144 -o out/p%d.png manual.pdf)
fresh; t_cairo=$(seconds pdftocairo -png -r 144 manual.pdf out/p)
fresh; t_ppm=$(seconds pdftoppm -png -r 144 manual.pdf out/p)
printf '  tarnwick-cli  %7.2f s\n' "$t_ours"
printf '  mutool draw   %7.2f s   ours/mutool     %s\n' "$t_mutool" "$(ratio "$t_ours" "$t_mutool")"
printf '  pdftocairo    %7.2f s   ours/pdftocairo %s\n' "$t_cairo" "$(ratio "$t_ours" "$t_cairo")"
printf '  pdftoppm      %7.2f s   ours/pdftoppm   %s\n' "$t_ppm" "$(ratio "$t_ours" "$t_ppm")"
echo

echo "== peak memory of pdf-to-images at scale 2"
fresh; m_all=$(peak_mib "$cli" pdf-to-images --scale 2 manual.pdf -o out)
fresh; m_first=$(peak_mib "$cli" pdf-to-images --scale 2 --pages first manual.pdf -o out)
python3 "$here/make_manual.py" 1 > one.ps && gs -q -sDEVICE=pdfwrite -o one.pdf one.ps
fresh; m_one=$(peak_mib "$cli" pdf-to-images --scale 2 one.pdf -o out)
printf '  all %s pages %7.1f MiB\n' "$pages" "$m_all"
printf '  first page   %7.1f MiB   all/first    %s\n' "$m_first" "$(ratio "$m_all" "$m_first")"
printf '  1-page PDF   %7.1f MiB   all/one-page %s\n' "$m_one" "$(ratio "$m_all" "$m_one")"
echo

echo "== merge two PDFs (1500 + 600 pages), split a 1500-page PDF"
python3 "$here/make_manual.py" 1500 > long.ps && gs -q -sDEVICE=pdfwrite -o long.pdf long.ps
python3 "$here/make_manual.py" 600 > b.ps && gs -q -sDEVICE=pdfwrite -o b.pdf b.ps
fresh; t_start=$(seconds "$cli" --help)
fresh; t_merge=$(seconds "$cli" merge long.pdf b.pdf -o out)
fresh; t_qmerge=$(seconds qpdf --empty --pages long.pdf b.pdf -- out/q.pdf)
fresh; t_split=$(seconds "$cli" split long.pdf -o out)
fresh; t_qsplit=$(seconds qpdf --split-pages long.pdf out/page-%d.pdf)
# Our outputs are written with object streams and a cross-reference stream; so are these.
fresh; t_qmerge_os=$(seconds qpdf --object-streams=generate --empty --pages long.pdf b.pdf -- out/q.pdf)
fresh; t_qsplit_os=$(seconds qpdf --object-streams=generate --split-pages long.pdf out/page-%d.pdf)
printf '  (tarnwick-cli start-up alone: %.3f s)\n' "$t_start"
printf '  merge: tarnwick-cli %6.2f s  qpdf %6.2f s (ratio %s)  qpdf with object streams %6.2f s (ratio %s)\n' \
  "$t_merge" "$t_qmerge" "$(ratio "$t_merge" "$t_qmerge")" "$t_qmerge_os" "$(ratio "$t_merge" "$t_qmerge_os")"
printf '  split: tarnwick-cli %6.2f s  qpdf %6.2f s (ratio %s)  qpdf with object streams %6.2f s (ratio %s)\n' \
  "$t_split" "$t_qsplit" "$(ratio "$t_split" "$t_qsplit")" "$t_qsplit_os" "$(ratio "$t_split" "$t_qsplit_os")"
echo

echo "== compress an image-heavy PDF"
mkdir -p photos
for i in $(seq 1 12); do
  convert -size 1600x1200 "plasma:fractal" -seed "$i" -blur 0x1 -quality 92 "photos/p$i.jpg"
done
"$cli" images-to-pdf photos/p*.jpg -o . >/dev/null
heavy=$(ls ./*-combined.pdf)
fresh; t_std=$(seconds "$cli" compress-pdf --mode standard --level 66 "$heavy" -o out); s_std=$(size_of out/*-compressed.pdf)
fresh; t_agg=$(seconds "$cli" compress-pdf --mode aggressive --level 66 "$heavy" -o out); s_agg=$(size_of out/*-compressed.pdf)
fresh; t_gs=$(seconds gs -q -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -o out/gs.pdf "$heavy"); s_gs=$(size_of out/gs.pdf)
printf '  input                          %10d bytes\n' "$(size_of "$heavy")"
printf '  standard (level 66)   %6.2f s  %10d bytes\n' "$t_std" "$s_std"
printf '  aggressive (level 66) %6.2f s  %10d bytes\n' "$t_agg" "$s_agg"
printf '  gs /ebook             %6.2f s  %10d bytes   time ratio standard/gs %s\n' "$t_gs" "$s_gs" "$(ratio "$t_std" "$t_gs")"
