#!/usr/bin/env bash
# Keep-text compression on every kind of image, against Ghostscript /ebook and qpdf -z9, in
# one run: a CMYK photo document (Debian's mate-backgrounds wallpapers Dune, Storm and Wood
# separated to CMYK JPEG by ImageMagick, placed at 700 ppi), a 300 dpi grey scan stored as
# Flate (six pages of the GnuCOBOL manual rendered, blurred and given scanner grain), JPEG
# 2000 photos (the wallpapers Garden and Aqua written as JP2 at 20:1 by make_jp2.cpp, placed
# at 400 ppi), and real manuals shipped in Debian doc packages (LittleCMS tutorial,
# Asymptote, Valgrind).
#   bench/pdf/keep_text_image_kinds.sh [BUILD_DIR] [LEVEL] [RUNS]
# Prints per document and tool: size, ratio to the original, the worst page's PSNR at 72 dpi
# (every page; 99 = identical) and the median and worst time of RUNS runs (3 by default).
# Needs gs, qpdf, pdftoppm, pdfinfo, ImageMagick (convert, compare), python3, bc, g++ and
# OpenJPEG's headers (libopenjp2-7-dev).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
level="${2:-66}"
runs="${3:-3}"
# shellcheck source=bench/pdf/common.sh
. "$here/common.sh"
bench_setup "$build" gs qpdf pdftoppm pdfinfo convert compare python3 bc g++ pkg-config
docs="$here/image_kind_docs.py"
backgrounds=/usr/share/backgrounds/mate/nature

echo "making the documents..." >&2
for n in Dune Storm Wood; do
  convert "$backgrounds/$n.jpg" -colorspace CMYK -quality 92 "$n-cmyk.jpg"
done
python3 "$docs" cmyk Dune-cmyk.jpg Storm-cmyk.jpg Wood-cmyk.jpg > cmyk-raw.pdf
qpdf --object-streams=generate cmyk-raw.pdf cmyk.pdf
zcat /usr/share/doc/gnucobol3/gnucobol.pdf.gz > gnucobol.pdf
pdftoppm -f 5 -l 10 -r 300 -gray gnucobol.pdf page
for p in page-*.pgm; do convert "$p" -blur 0x0.7 -attenuate 0.3 +noise Gaussian -depth 8 "scan-$p"; done
python3 "$docs" grey 300 scan-page-*.pgm > grey-scan.pdf
# shellcheck disable=SC2046
g++ -O2 -std=c++20 -I"$here/../.." "$here/make_jp2.cpp" $(pkg-config --cflags --libs libopenjp2) -o make_jp2
for n in Garden Aqua; do
  convert "$backgrounds/$n.jpg" -strip -resize 2560x1600! -depth 8 ppm:- | ./make_jp2 20 > "$n.jp2"
done
python3 "$docs" jpx 400 2560 1600 Garden.jp2 Aqua.jp2 > jpx-photos.pdf
zcat "/usr/share/doc/liblcms2-dev/LittleCMS2.14 tutorial.pdf.gz" > lcms-tutorial.pdf
cp /usr/share/doc/asymptote/asymptote.pdf asymptote.pdf
zcat /usr/share/doc/valgrind/valgrind_manual.pdf.gz > valgrind.pdf

# The worst page's PSNR at 72 dpi, every page compared.
worst_psnr() {
  local original="$1" other="$2" n
  n=$(pdfinfo "$original" | awk '/^Pages:/ {print $2}')
  rm -rf a b && mkdir a b
  pdftoppm -r 72 "$original" a/p >/dev/null 2>&1
  pdftoppm -r 72 "$other" b/p >/dev/null 2>&1
  for f in a/*.ppm; do echo "${f#a/}"; done |
    xargs -P 6 -I{} sh -c 'v=$(compare -metric PSNR a/{} b/{} null: 2>&1); echo "$v"' |
    awk -v n="$n" '{ v = ($1 == "inf") ? 99 : $1 + 0; if (NR == 1 || v < low) low = v; c++ }
      END { if (c != n) print "pages " c "/" n; else printf "%.1f\n", low }'
}

# Runs "$@" RUNS times; prints the median and the worst wall time.
timed() {
  local i start end times=()
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ t[NR] = $1 } END { printf "%.2f s (worst %.2f)", t[int((NR + 1) / 2)], t[NR] }'
}

row() { # tool original output time
  local size
  size=$(stat -c %s "$3")
  printf '  %-10s %10s B  %6s  PSNR %5s  %s\n' "$1" "$size" \
    "$(echo "scale=3; $size / $(stat -c %s "$2")" | bc -l)" "$(worst_psnr "$2" "$3")" "$4"
}

for doc in cmyk grey-scan jpx-photos lcms-tutorial asymptote valgrind; do
  echo "== $doc.pdf, $(stat -c %s "$doc.pdf") B, $(pdfinfo "$doc.pdf" | awk '/^Pages:/ {print $2}') pages"
  t=$(timed "$cli" compress-pdf --mode keep-text --level "$level" "$doc.pdf" -o kt.pdf)
  [ -f kt.pdf ] || cp "$doc.pdf" kt.pdf  # nothing smaller: the original is kept
  row keep-text "$doc.pdf" kt.pdf "$t"
  t=$(timed gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -o gs.pdf "$doc.pdf")
  row "gs /ebook" "$doc.pdf" gs.pdf "$t"
  t=$(timed qpdf --recompress-flate --compression-level=9 --object-streams=generate "$doc.pdf" qpdf.pdf)
  row "qpdf -z9" "$doc.pdf" qpdf.pdf "$t"
  rm -f kt.pdf gs.pdf qpdf.pdf
done
