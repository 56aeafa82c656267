#!/usr/bin/env bash
# The Compress PDF table: per document, Keep text (what Auto runs) at Low, Medium and High
# against Ghostscript /ebook and `qpdf --recompress-flate --compression-level=9
# --object-streams=generate`, in one run: size, size against qpdf's, wall time (median and
# worst of RUNS), the worst page's PSNR at 72 dpi against the original (inf: identical pixels), and
# how many words (pdftotext), links, outline entries and form fields are kept.
#   bench/pdf/compress_table.sh [BUILD_DIR] [RUNS] [PDF...]
# Without PDFs: the real manuals Debian ships (valgrind, gnuplot-doc, asymptote-doc,
# r-doc-pdf), a photo book of Debian's MATE wallpapers (img2pdf, 400 ppi, full pages), ten
# pages of the valgrind manual scanned at 300 dpi in grey (JPEG with grain) and the same as
# bilevel CCITT G4. Needs gs, qpdf, pdftoppm, pdftotext, img2pdf, ImageMagick, python3.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
runs="${2:-3}"
shift $(( $# >= 2 ? 2 : $# ))
# shellcheck source=bench/pdf/common.sh
. "$here/common.sh"
bench_setup "$build" gs qpdf pdftoppm pdftotext img2pdf convert compare python3 /usr/bin/time

docs=("$@")
if [ ${#docs[@]} -eq 0 ]; then
  gunzip -c /usr/share/doc/valgrind/valgrind_manual.pdf.gz > valgrind_manual.pdf
  docs=("$work/valgrind_manual.pdf" /usr/share/doc/gnuplot/gnuplot.pdf
        /usr/share/doc/asymptote/asymptote.pdf /usr/share/doc/r-doc-pdf/manual/R-intro.pdf
        /usr/share/doc/r-doc-pdf/manual/R-exts.pdf)
  mapfile -t photos < <(ls /usr/share/backgrounds/mate/nature/*.jpg | head -8)
  img2pdf --imgsize 400dpi "${photos[@]}" -o photo-book.pdf
  pdftoppm -r 300 -gray -f 20 -l 29 valgrind_manual.pdf page
  for p in page-*.pgm; do
    convert "$p" -attenuate 0.3 +noise Gaussian -quality 85 "${p%.pgm}.jpg"
    convert "$p" -threshold 60% -compress Group4 "${p%.pgm}.tif"
  done
  img2pdf --imgsize 300dpi page-*.jpg -o grey-scan.pdf
  img2pdf --imgsize 300dpi page-*.tif -o bilevel-scan.pdf
  docs+=("$work/photo-book.pdf" "$work/grey-scan.pdf" "$work/bilevel-scan.pdf")
fi

# "median/worst" of the numbers read.
median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)] "/" v[NR]}'; }
# Runs "$@" RUNS times; prints the median and the worst wall time in seconds.
timed() {
  local i
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f %e -o time.txt "$@" >/dev/null 2>&1 || true
    cat time.txt
  done | median
}
links() { qpdf --qdf --object-streams=disable "$1" - 2>/dev/null | grep -ac "/Subtype /Link" || true; }
fields() {
  qpdf --json=2 --json-key=acroform "$1" 2>/dev/null |
    python3 -c 'import json,sys; print(len(json.load(sys.stdin)["acroform"]["fields"]))'
}
outline() {
  qpdf --json=2 --json-key=outlines "$1" 2>/dev/null | python3 -c '
import json, sys
def count(items): return sum(1 + count(i["kids"]) for i in items)
print(count(json.load(sys.stdin)["outlines"]))'
}
# Words of the original found again, as a multiset.
words_kept() {
  python3 - "$1" "$2" <<'PY'
import collections, subprocess, sys
def words(f): return collections.Counter(subprocess.run(["pdftotext", "-q", f, "-"], capture_output=True).stdout.split())
a, b = words(sys.argv[1]), words(sys.argv[2])
print(f"{sum((a & b).values())}/{sum(a.values())}")
PY
}
# The worst page's PSNR at 72 dpi; identical pages are told by their bytes first.
worst_psnr() {
  rm -rf ra rb && mkdir ra rb
  pdftoppm -r 72 "$1" ra/p & pdftoppm -r 72 "$2" rb/p & wait
  local worst=inf f g v
  for f in ra/*.ppm; do
    g="rb/${f#ra/}"
    [ -f "$g" ] || { echo "pages differ"; return; }
    cmp -s "$f" "$g" && continue
    v=$(compare -metric PSNR "$f" "$g" null: 2>&1 | awk '{print $1}') || true
    if [ "$worst" = inf ] || python3 -c "import sys; sys.exit(0 if $v < $worst else 1)"; then worst=$v; fi
  done
  echo "$worst"
}

printf '%-20s %-12s %10s %7s %11s %9s %15s %9s %9s %7s\n' document variant bytes "x qpdf" "s med/worst" "PSNR72" words links outline fields
for doc in "${docs[@]}"; do
  name=$(basename "$doc" .pdf)
  rm -rf out && mkdir out
  t_gs=$(timed gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile=out/gs.pdf "$doc")
  t_q=$(timed qpdf --recompress-flate --compression-level=9 --object-streams=generate "$doc" out/qpdf.pdf)
  declare -A t=()
  for level in 10 50 90; do
    t[$level]=$(timed "$cli" compress-pdf --mode auto --level "$level" "$doc" -o "out/auto$level.pdf")
    # Not smaller: the original is what the user keeps.
    [ -f "out/auto$level.pdf" ] || cp "$doc" "out/auto$level.pdf"
  done
  qsize=$(stat -L -c %s out/qpdf.pdf)
  row() { # variant file seconds
    local size; size=$(stat -L -c %s "$2")
    printf '%-20s %-12s %10s %7s %11s %9s %15s %4s/%-4s %4s/%-4s %3s/%-3s\n' "$name" "$1" "$size" \
      "$(python3 -c "print(f'{$size/$qsize:.3f}')")" "$3" "$( [ "$1" = original ] && echo - || worst_psnr "$doc" "$2")" \
      "$( [ "$1" = original ] && echo - || words_kept "$doc" "$2")" "$(links "$2")" "$(links "$doc")" \
      "$(outline "$2")" "$(outline "$doc")" "$(fields "$2")" "$(fields "$doc")"
  }
  row original "$doc" -
  for level in 10 50 90; do row "auto $level" "out/auto$level.pdf" "${t[$level]}"; done
  row "gs /ebook" out/gs.pdf "$t_gs"
  row "qpdf -z9" out/qpdf.pdf "$t_q"
done
