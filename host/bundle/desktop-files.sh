#!/usr/bin/env bash
# Writes the desktop integration of a built bundle under a share folder:
#   desktop-files.sh BUNDLE SHARE_DIR EXEC
# applications/tarnwick.desktop (Exec=EXEC), hicolor icons rendered from icons/icon.svg and
# metainfo/<identifier>.metainfo.xml. The identifier, version and link scheme are the build's,
# read from the bundle's Info.plist. Used by `make install` and by the Debian package.
set -euo pipefail
bundle=$1 share=$2 exec_line=$3
here=$(cd "$(dirname "$0")" && pwd)
icons="$here/../../icons"

identifier=$(python3 "$here/bundle-info.py" "$bundle" identifier)
version=$(python3 "$here/bundle-info.py" "$bundle" version)
scheme=$(python3 "$here/bundle-info.py" "$bundle" scheme)

mkdir -p "$share/applications" "$share/metainfo"
desktop="$share/applications/tarnwick.desktop"
exec_escaped=$(printf '%s' "$exec_line" | sed -e 's/[\\|&]/\\&/g')
sed -e "s|@TARNWICK_INSTALL_EXEC@|$exec_escaped|" -e "s|@TARNWICK_DEEP_LINK_SCHEME@|$scheme|" \
  "$here/tarnwick.desktop.in" >"$desktop"

# The metainfo names the categories and file types the desktop file declares.
desktop_list() {
  sed -n "s/^$1=//p" "$desktop" | tr ';' '\n' | grep -v -e '^$' -e '^x-scheme-handler/' |
    sed "s|.*|    <$2>&</$2>|" || true
}
release_date=$(git -C "$here" log -1 --format=%cs 2>/dev/null || date -u +%F)
python3 - "$here/tarnwick.metainfo.xml.in" "$share/metainfo/$identifier.metainfo.xml" \
  "$identifier" "$version" "$release_date" "$(desktop_list Categories category)" \
  "$(desktop_list MimeType mediatype)" <<'PY'
import sys
source, target, identifier, version, date, categories, media = sys.argv[1:]
text = open(source).read()
for key, value in (("TARNWICK_CATEGORIES", categories), ("TARNWICK_MEDIA_TYPES", media)):
    text = text.replace("@" + key + "@\n", value + "\n" if value else "")
for key, value in (("TARNWICK_APP_IDENTIFIER", identifier), ("PROJECT_VERSION", version),
                   ("TARNWICK_RELEASE_DATE", date)):
    text = text.replace("@" + key + "@", value)
open(target, "w").write(text)
PY

for size in 16 22 24 32 48 64 128 256 512; do
  folder="$share/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  convert -background none -density 384 "$icons/icon.svg" -resize "${size}x${size}" "PNG32:$folder/tarnwick.png"
done
mkdir -p "$share/icons/hicolor/scalable/apps"
cp "$icons/icon.svg" "$share/icons/hicolor/scalable/apps/tarnwick.svg"
chmod 0644 "$desktop" "$share/metainfo/$identifier.metainfo.xml"
