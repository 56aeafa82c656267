#!/usr/bin/env bash
# Compress PDF's keep-text strategy against Ghostscript /ebook, in one run, on a text
# manual (outline and links), a report with photographs and a scanned document.
#   bench/pdf/keep_text.sh [BUILD_DIR] [MANUAL_PAGES] [LEVEL]
# Prints per document: time, size, pages, pdftotext words, links and outline entries, and
# the PSNR of pages rendered at 150 dpi against the original (first, middle and last
# page; the lowest of the three). Needs gs, qpdf, pdftoppm, pdftotext, pdfinfo, ImageMagick
# (convert, compare, identify), python3, bc and GNU time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
pages="${2:-196}"
level="${3:-66}"
# shellcheck source=bench/pdf/common.sh
. "$here/common.sh"
bench_setup "$build" gs qpdf pdftoppm pdftotext pdfinfo convert compare identify python3 bc /usr/bin/time
docs="$here/keep_text_docs.py"
gs_pdf() { gs -q -dNOPAUSE -dBATCH --permit-file-read="$work/" -sDEVICE=pdfwrite "$@"; }

echo "making the documents..." >&2
python3 "$docs" manual "$pages" | gs_pdf -o manual.pdf -
photos=()
for i in 1 2 3 4 5 6; do
  convert -seed "$i" -size 3000x2000 plasma:fractal -blur 0x1.2 -quality 93 "photo$i.jpg"
  photos+=("$work/photo$i.jpg")
done
python3 "$docs" report "${photos[@]}" > report.ps
gs_pdf -o report.pdf report.ps
# Ten pages of the manual scanned at 300 dpi: grey JPEG with grain, no text layer.
pdftoppm -f 1 -l 10 -r 300 -gray manual.pdf scanpage
scans=()
for p in scanpage-*.pgm; do
  convert "$p" -attenuate 0.4 +noise Gaussian -colorspace sRGB -type TrueColor -quality 85 "${p%.pgm}.jpg"
  scans+=("$work/${p%.pgm}.jpg")
done
read -r sw sh < <(identify -format '%w %h\n' "${scans[0]}")
python3 "$docs" scan "$sw" "$sh" "${scans[@]}" > scan.ps
gs_pdf -o scan.pdf scan.ps

seconds_of() { # runs "$@", prints the wall time; its exit status goes to $work/status
  local start end status=0
  start=$(date +%s.%N)
  "$@" >/dev/null 2>"$work/stderr" || status=$?
  end=$(date +%s.%N)
  echo "$status" >"$work/status"
  echo "$end - $start" | bc -l
}
words() { pdftotext -q "$1" - | wc -w; }
links() { qpdf --qdf --object-streams=disable "$1" - 2>/dev/null | grep -c "/Subtype /Link" || true; }
outlines() {
  qpdf --json=2 --json-key=outlines "$1" 2>/dev/null | python3 -c '
import json, sys
def count(items): return sum(1 + count(i["kids"]) for i in items)
print(count(json.load(sys.stdin)["outlines"]))'
}
page_sizes() { pdfinfo -f 1 -l 100000 "$1" 2>/dev/null | grep -E "^Page +[0-9]+ (size|rot)" | sed 's/^Page *[0-9]* //' | md5sum | cut -c1-8; }
# The lowest PSNR of the first, middle and last page at 150 dpi.
psnr() {
  local original="$1" other="$2" n low="" v
  n=$(pdfinfo "$original" | awk '/^Pages:/ {print $2}')
  for p in 1 $(( (n + 1) / 2 )) "$n"; do
    pdftoppm -f "$p" -l "$p" -r 150 -singlefile "$original" a >/dev/null 2>&1
    pdftoppm -f "$p" -l "$p" -r 150 -singlefile "$other" b >/dev/null 2>&1
    v=$(compare -metric PSNR a.ppm b.ppm null: 2>&1 | awk '{print $1}') || true
    [ "$v" = "inf" ] && v=99
    if [ -z "$low" ] || [ "$(echo "$v < $low" | bc -l)" = 1 ]; then low=$v; fi
  done
  echo "$low"
}

row() { # name file seconds
  printf '%-22s %8s s %11s B %5s pages %8s words %4s links %4s outline  sizes %s  PSNR %s\n' \
    "$1" "$3" "$(stat -c %s "$2")" "$(pdfinfo "$2" | awk '/^Pages:/ {print $2}')" \
    "$(words "$2")" "$(links "$2")" "$(outlines "$2")" "$(page_sizes "$2")" "${4:-}"
}

for doc in manual report scan; do
  echo "== $doc.pdf (keep-text level $level)"
  row original "$doc.pdf" 0 -
  mkdir -p "kt-$doc"
  t=$(seconds_of "$cli" compress-pdf --mode keep-text --level "$level" "$doc.pdf" -o "kt-$doc")
  kt="kt-$doc/$doc-compressed.pdf"
  if [ "$(cat "$work/status")" = 4 ]; then
    echo "keep-text              $t s  nothing written: $(cat "$work/stderr")"
  else
    row keep-text "$kt" "$t" "$(psnr "$doc.pdf" "$kt")"
  fi
  t_gs=$(seconds_of gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -o "gs-$doc.pdf" "$doc.pdf")
  row "gs /ebook" "gs-$doc.pdf" "$t_gs" "$(psnr "$doc.pdf" "gs-$doc.pdf")"
  if [ -f "$kt" ]; then
    echo "   keep-text / original size $(echo "scale=3; $(stat -c %s "$kt") / $(stat -c %s "$doc.pdf")" | bc -l)," \
      "/ gs size $(echo "scale=3; $(stat -c %s "$kt") / $(stat -c %s "gs-$doc.pdf")" | bc -l)," \
      "/ gs time $(echo "scale=3; $t / $t_gs" | bc -l)"
  fi
done

echo "== peak memory, keep-text on a 675-page manual"
python3 "$docs" manual 675 | gs_pdf -o long.pdf -
mkdir -p kt-long
/usr/bin/time -f '%M %e' -o rss "$cli" compress-pdf --mode keep-text --level "$level" long.pdf -o kt-long >/dev/null 2>&1 || true
read -r kib secs < rss
echo "675 pages, $(stat -c %s long.pdf) B -> $(stat -c %s kt-long/long-compressed.pdf 2>/dev/null || echo '-') B in $secs s, peak $(echo "scale=1; $kib / 1024" | bc -l) MiB"
