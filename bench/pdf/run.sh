#!/usr/bin/env bash
# PDF benchmarks against the standard command-line tools, in one run, printed as ratios.
#   bench/pdf/run.sh [BUILD_DIR] [PAGES] [RUNS]
# BUILD_DIR holds tarnwick-cli (default: build); PAGES is the manual's length (default 196);
# every time is the median of RUNS runs (default 5), ours and the peer's taken in turn.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
pages="${2:-196}"
runs="${3:-5}"
# shellcheck source=bench/pdf/common.sh
. "$here/common.sh"
bench_setup "$build" mutool pdftocairo pdftoppm qpdf gs img2pdf convert taskset python3 bc /usr/bin/time

cores=$(nproc)
top=$((cores < 8 ? cores : 8))
# The main figures run on the same 8 cores (or all there are) for every tool.
pin="taskset -c 0-$((top - 1))"

fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; }
# Wall time of one run in seconds (its output discarded), in a fresh output folder.
once() {
  local start end
  fresh
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# Medians of several commands, run in turn RUNS times (a busy machine then slows them
# alike): `medians 'cmd one' 'cmd two'` sets the array m.
medians() {
  local -a all=()
  local i k
  for ((i = 0; i < runs; i++)); do
    for ((k = 1; k <= $#; k++)); do all+=("$k $(once bash -c "${!k}")"); done
  done
  m=()
  for ((k = 1; k <= $#; k++)); do
    m+=("$(printf '%s\n' "${all[@]}" | awk -v k=$k '$1 == k {print $2}' | sort -g |
      awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}')")
  done
}
# Peak resident memory in MiB (of the command and the worker it waits for).
peak_mib() {
  fresh
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1
  echo "scale=1; $(cat "$work/rss") / 1024" | bc -l
}
ratio() { echo "scale=2; $1 / $2" | bc -l; }
size_of() { stat -c %s "$1"; }
# manual OUT PAGES [embedded]
manual() {
  python3 "$here/make_manual.py" "${@:2}" > m.ps && gs -q -sDEVICE=pdfwrite -dSubsetFonts=false -o "$1" m.ps
}

manual manual.pdf "$pages"
manual one.pdf 1
manual e196.pdf 196 embedded
manual e143.pdf 143 embedded
manual e675.pdf 675 embedded
manual long.pdf 1500
manual b.pdf 600
echo "manual: $(pdfinfo manual.pdf | awk '/^Pages/ {print $2}') pages, $(size_of manual.pdf) bytes;" \
  "$cores cores, main figures on $top; medians of $runs"
echo

echo "== every page at scale 2 to PNG (144 dpi), $top cores"
medians "$pin $cli pdf-to-images --scale 2 manual.pdf -o out" \
  "$pin mutool draw -q -r 144 -o out/p%d.png manual.pdf"
# The poppler tools take a minute or more here: one run each.
t_cairo=$(once $pin pdftocairo -png -r 144 manual.pdf out/p)
t_ppm=$(once $pin pdftoppm -png -r 144 manual.pdf out/p)
printf '  tarnwick-cli  %7.2f s\n' "${m[0]}"
printf '  mutool draw   %7.2f s   ours/mutool     %s\n' "${m[1]}" "$(ratio "${m[0]}" "${m[1]}")"
printf '  pdftocairo    %7.2f s   ours/pdftocairo %s (one run)\n' "$t_cairo" "$(ratio "${m[0]}" "$t_cairo")"
printf '  pdftoppm      %7.2f s   ours/pdftoppm   %s (one run)\n' "$t_ppm" "$(ratio "${m[0]}" "$t_ppm")"
echo

echo "== every page to JPEG (quality 95), $top cores"
medians "$pin $cli pdf-to-images --format jpeg --scale 2 manual.pdf -o out" \
  "$pin pdftocairo -jpeg -jpegopt quality=95 -r 144 manual.pdf out/p"
printf '  tarnwick-cli  %7.2f s\n' "${m[0]}"
printf '  pdftocairo    %7.2f s   ours/pdftocairo %s\n' "${m[1]}" "$(ratio "${m[0]}" "${m[1]}")"
echo

echo "== render scaling at scale 2 (PNG): speed-up against one core, and peak memory"
echo "   (targets: speed-up at least 0.7 x N; memory at most 64 MiB + 24 MiB a thread)"
ns=()
cmds=()
for n in 1 2 4 8; do
  if [ "$n" -le "$cores" ]; then
    ns+=("$n")
    cmds+=("taskset -c 0-$((n - 1)) $cli pdf-to-images --scale 2 manual.pdf -o out")
  fi
done
medians "${cmds[@]}"
for i in "${!ns[@]}"; do
  n=${ns[i]}
  mem=$(peak_mib taskset -c 0-$((n - 1)) "$cli" pdf-to-images --scale 2 manual.pdf -o out)
  printf '  %d core(s) %7.2f s   speed-up %5s (%s x N)   peak %6.1f MiB (limit %d)\n' "$n" "${m[i]}" \
    "$(ratio "${m[0]}" "${m[i]}")" "$(echo "scale=2; ${m[0]} / ${m[i]} / $n" | bc -l)" "$mem" \
    $((64 + 24 * n))
done
echo

echo "== peak memory of pdf-to-images at scale 2"
m_all=$(peak_mib "$cli" pdf-to-images --scale 2 manual.pdf -o out)
m_first=$(peak_mib "$cli" pdf-to-images --scale 2 --pages first manual.pdf -o out)
m_one=$(peak_mib "$cli" pdf-to-images --scale 2 one.pdf -o out)
threads=$((cores < pages ? cores : pages))
threads=$((threads < 16 ? threads : 16))
printf '  all %s pages %7.1f MiB on %d threads (limit 64 + 24 a thread: %d)\n' "$pages" "$m_all" \
  "$threads" $((64 + 24 * threads))
printf '  first page   %7.1f MiB   all/first    %s\n' "$m_first" "$(ratio "$m_all" "$m_first")"
printf '  1-page PDF   %7.1f MiB   all/one-page %s\n' "$m_one" "$(ratio "$m_all" "$m_one")"
echo

echo "== merge and split, $top cores (our outputs carry object streams; plain qpdf's do not)"
t_start=$(once "$cli" --help)
medians "$pin $cli merge e196.pdf e143.pdf -o out" \
  "$pin qpdf --empty --pages e196.pdf e143.pdf -- out/q.pdf" \
  "$pin qpdf --object-streams=generate --empty --pages e196.pdf e143.pdf -- out/q.pdf" \
  "$pin $cli merge long.pdf b.pdf -o out" \
  "$pin qpdf --empty --pages long.pdf b.pdf -- out/q.pdf" \
  "$pin $cli split e675.pdf -o out" \
  "$pin qpdf --split-pages e675.pdf out/page-%d.pdf" \
  "$pin qpdf --object-streams=generate --split-pages e675.pdf out/page-%d.pdf" \
  "$pin $cli split long.pdf -o out" \
  "$pin qpdf --split-pages long.pdf out/page-%d.pdf"
printf '  (tarnwick-cli start-up alone: %.3f s)\n' "$t_start"
printf '  merge 196 + 143 pages (fonts embedded)  %6.3f s  qpdf %6.3f s  ratio %s  (qpdf with object streams %6.3f s, ratio %s)\n' \
  "${m[0]}" "${m[1]}" "$(ratio "${m[0]}" "${m[1]}")" "${m[2]}" "$(ratio "${m[0]}" "${m[2]}")"
printf '  merge 1500 + 600 pages                  %6.3f s  qpdf %6.3f s  ratio %s\n' \
  "${m[3]}" "${m[4]}" "$(ratio "${m[3]}" "${m[4]}")"
printf '  split 675 pages (fonts embedded)        %6.3f s  qpdf %6.3f s  ratio %s  (qpdf with object streams %6.3f s, ratio %s)\n' \
  "${m[5]}" "${m[6]}" "$(ratio "${m[5]}" "${m[6]}")" "${m[7]}" "$(ratio "${m[5]}" "${m[7]}")"
printf '  split 1500 pages                        %6.3f s  qpdf %6.3f s  ratio %s\n' \
  "${m[8]}" "${m[9]}" "$(ratio "${m[8]}" "${m[9]}")"
m_split=$(peak_mib "$cli" split e675.pdf -o out)
z_split=$(size_of out/*-split.zip)
m_qsplit=$(peak_mib qpdf --split-pages e675.pdf out/page-%d.pdf)
printf '  split 675 pages: peak %.1f MiB (target 64) for a %d-byte archive; qpdf %.1f MiB\n' \
  "$m_split" "$z_split" "$m_qsplit"
echo

echo "== images to PDF: 12 photographs of 4000 x 3000, A4 pages"
mkdir -p photos
for i in $(seq 1 12); do
  convert -seed "$i" -size 4000x3000 plasma:fractal -attenuate 0.3 +noise Gaussian -quality 92 \
    "photos/p$i.jpg"
done
medians "$cli images-to-pdf photos/p*.jpg -o out" "img2pdf --pagesize A4 -o out/i.pdf photos/p*.jpg"
m_ours=$(peak_mib "$cli" images-to-pdf photos/p*.jpg -o out)
m_img2pdf=$(peak_mib img2pdf --pagesize A4 -o out/i.pdf photos/p*.jpg)
printf '  input %d bytes\n' "$(cat photos/*.jpg | wc -c)"
printf '  tarnwick-cli %6.2f s, peak %6.1f MiB\n' "${m[0]}" "$m_ours"
printf '  img2pdf      %6.2f s, peak %6.1f MiB   time ratio %s, memory ratio %s (target 1.2)\n' \
  "${m[1]}" "$m_img2pdf" "$(ratio "${m[0]}" "${m[1]}")" "$(ratio "$m_ours" "$m_img2pdf")"
echo

echo "== compress an image-heavy PDF"
mkdir -p small
for i in $(seq 1 12); do
  convert -size 1600x1200 "plasma:fractal" -seed "$i" -blur 0x1 -quality 92 "small/p$i.jpg"
done
"$cli" images-to-pdf small/p*.jpg -o . >/dev/null
heavy=$(ls ./*-combined.pdf)
t_std=$(once "$cli" compress-pdf --mode standard --level 66 "$heavy" -o out); s_std=$(size_of out/*-compressed.pdf)
t_agg=$(once "$cli" compress-pdf --mode aggressive --level 66 "$heavy" -o out); s_agg=$(size_of out/*-compressed.pdf)
t_gs=$(once gs -q -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -o out/gs.pdf "$heavy"); s_gs=$(size_of out/gs.pdf)
printf '  input                          %10d bytes\n' "$(size_of "$heavy")"
printf '  standard (level 66)   %6.2f s  %10d bytes\n' "$t_std" "$s_std"
printf '  aggressive (level 66) %6.2f s  %10d bytes\n' "$t_agg" "$s_agg"
printf '  gs /ebook             %6.2f s  %10d bytes   time ratio standard/gs %s\n' "$t_gs" "$s_gs" "$(ratio "$t_std" "$t_gs")"
