#!/usr/bin/env bash
# images-to-pdf on real photographs in the intake formats, against img2pdf where it reads
# the format (JPEG, PNG, TIFF) and, for HEIC, against heif-convert to JPEG followed by img2pdf.
#   bench/pdf/images_to_pdf_formats.sh [BUILD_DIR] [RUNS]
# The photographs are the JPEG wallpapers of Debian's mate-backgrounds package (1680 x 1050
# to 3840 x 2160); the HEICs are made from them with heif-enc (libheif-examples), quality 80.
# Times are medians of RUNS runs (default 5), the worst run beside them; sizes are of the
# PDF written.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../../build}"
runs="${2:-5}"
# shellcheck source=bench/pdf/common.sh
. "$here/common.sh"
bench_setup "$build" img2pdf heif-enc heif-convert convert python3 bc /usr/bin/time

walls=/usr/share/backgrounds/mate
photos=("$walls"/nature/{Blinds,Dune,RainDrops,Storm,TwoWings,Wood}.jpg
  "$walls"/abstract/Elephants_3840x2160.jpg)
for f in "${photos[@]}"; do [ -f "$f" ] || { echo "missing $f (mate-backgrounds)" >&2; exit 1; }; done

mkdir -p jpeg heic png tiff turned
for f in "${photos[@]}"; do
  n=$(basename "$f" .jpg)
  cp "$f" "jpeg/$n.jpg"
  heif-enc -q 80 -o "heic/$n.heic" "$f" >/dev/null
  convert "$f" "png/$n.png"
  convert "$f" -compress zip "tiff/$n.tif"
done
# One photo stored turned a quarter back with EXIF orientation 6, as a phone writes it.
convert "${photos[0]}" -rotate -90 -quality 92 turned/plain.jpg
python3 - turned/plain.jpg turned/phone.jpg <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
tiff = b"MM\x00\x2a\x00\x00\x00\x08\x00\x01" + struct.pack(">HHIHH", 0x0112, 3, 1, 6, 0) + b"\x00" * 4
body = b"Exif\x00\x00" + tiff
open(sys.argv[2], "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + data[2:])
EOF
rm turned/plain.jpg

fresh() { rm -rf "$work/out" && mkdir -p "$work/out"; }
once() {
  local start end
  fresh
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
# "median worst" of one command over RUNS runs.
timing() {
  local -a t=()
  local i
  for ((i = 0; i < runs; i++)); do t+=("$(once bash -c "$1")"); done
  printf '%s\n' "${t[@]}" | sort -g | awk '{v[NR] = $1} END {printf "%.2f %.2f", v[int((NR + 1) / 2)], v[NR]}'
}
peak() {
  fresh
  /usr/bin/time -f '%M' -o "$work/rss" bash -c "$1" >/dev/null 2>&1
  echo "$(($(cat "$work/rss") / 1024))"
}
size_after() {
  fresh
  bash -c "$1" >/dev/null 2>&1
  stat -c %s "$work/out/$2"
}
mb() { printf "%.1f" "$(echo "$1 / 1000000" | bc -l)"; }
row() {  # label, input folder, our command, reference label, reference command, reference output
  local ours ref
  ours=$(timing "$3")
  ref=$(timing "$5")
  local s_ours s_ref
  s_ours=$(size_after "$3" "$(cd "$work/$2" && ls | head -1 | sed 's/\.[^.]*$//')-combined.pdf")
  s_ref=$(size_after "$5" "$6")
  printf '| %s | %s MB | %s s (worst %s), %s MB, %s MiB | %s: %s s (worst %s), %s MB, %s MiB |\n' \
    "$1" "$(mb "$(cat "$2"/* | wc -c)")" ${ours% *} ${ours#* } "$(mb "$s_ours")" "$(peak "$3")" \
    "$4" ${ref% *} ${ref#* } "$(mb "$s_ref")" "$(peak "$5")"
}

echo "${#photos[@]} photos; medians of $runs runs"
echo "| input | size | tarnwick-cli images-to-pdf | reference |"
echo "|---|---|---|---|"
row "JPEG" jpeg "$cli images-to-pdf jpeg/* -o out" \
  "img2pdf" "img2pdf --pagesize A4 -o out/ref.pdf jpeg/*" ref.pdf
row "HEIC" heic "$cli images-to-pdf heic/* -o out" \
  "heif-convert to JPEG, img2pdf" \
  "for f in heic/*; do heif-convert -q 92 \$f out/\$(basename \$f .heic).jpg; done; img2pdf --pagesize A4 -o out/ref.pdf out/*.jpg" \
  ref.pdf
row "PNG" png "$cli images-to-pdf png/* -o out" \
  "img2pdf" "img2pdf --pagesize A4 -o out/ref.pdf png/*" ref.pdf
row "TIFF (zip)" tiff "$cli images-to-pdf tiff/* -o out" \
  "img2pdf" "img2pdf --pagesize A4 -o out/ref.pdf tiff/*" ref.pdf
row "JPEG, EXIF orientation 6" turned "$cli images-to-pdf turned/* -o out" \
  "img2pdf" "img2pdf --pagesize A4 -o out/ref.pdf turned/*" ref.pdf
