#!/bin/bash
# Compress PDF at Medium (level 50) in every mode against gs /ebook and qpdf, with our own
# estimate (analyze) beside the real saving. Usage: compress_pdf_vs_tools.sh BUILD_DIR PDF...
# (see README.md for the documents used).
CLI=$(realpath "${1:?build dir}")/tarnwick-cli
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$@"; do
  f=$(realpath "$f"); orig=$(stat -c %s "$f")
  est=$($CLI analyze "$f")
  kt=$(echo "$est" | python3 -c 'import sys,json;e=json.load(sys.stdin)["estimatedCompression"];print(e["keepText"][1], e["standardByLevel"][1], e["aggressiveByLevel"][1])')
  cd "$work"
  rm -f o.pdf; $CLI compress-pdf --mode auto --level 50 "$f" -o o.pdf >/dev/null 2>&1; a=$( [ -f o.pdf ] && stat -c %s o.pdf || echo $orig)
  rm -f s.pdf; $CLI compress-pdf --mode standard --level 50 "$f" -o s.pdf >/dev/null 2>&1; s=$( [ -f s.pdf ] && stat -c %s s.pdf || echo NA)
  rm -f ag.pdf; $CLI compress-pdf --mode aggressive --level 50 "$f" -o ag.pdf >/dev/null 2>&1; ag=$( [ -f ag.pdf ] && stat -c %s ag.pdf || echo NA)
  gs -q -dBATCH -dNOPAUSE -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook -sOutputFile=gs.pdf "$f" 2>/dev/null; g=$(stat -c %s gs.pdf)
  qpdf --recompress-flate --compression-level=9 --object-streams=generate "$f" q.pdf 2>/dev/null; q=$(stat -c %s q.pdf)
  pct() { python3 -c "print(round((1-$1/$orig)*100,1))" 2>/dev/null || echo "-"; }
  echo "$(basename "$f") $orig | auto(kt Medium) $(pct $a)% est ${kt%% *}% | std $( [ $s = NA ] && echo 'not smaller' || echo $(pct $s)%) | agg $( [ $ag = NA ] && echo 'not smaller' || echo $(pct $ag)%) | est std/agg ${kt#* } | gs-ebook $(pct $g)% | qpdf $(pct $q)%"
done
