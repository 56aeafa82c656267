#!/usr/bin/env bash
# Regenerates the application icons from icon.svg with ImageMagick (the results are committed).
set -euo pipefail
cd "$(dirname "$0")"
render() { convert -background none -density 384 icon.svg -resize "$1x$1" "PNG32:$2"; }
render 32 32x32.png
render 64 64x64.png
render 128 128x128.png
render 256 128x128@2x.png
render 512 icon.png
convert 32x32.png 64x64.png 128x128.png 128x128@2x.png icon.ico
# The window's default icon as raw RGBA pixels (4,096 bytes).
convert 32x32.png -depth 8 rgba:32x32.rgba
# ICNS: "icns", total length, then (type, length, PNG) entries; lengths are big-endian.
python3 - <<'PY'
import struct
entries = [(b"icp5", "32x32.png"), (b"icp6", "64x64.png"), (b"ic07", "128x128.png"),
           (b"ic08", "128x128@2x.png"), (b"ic09", "icon.png")]
body = b""
for kind, name in entries:
    data = open(name, "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
