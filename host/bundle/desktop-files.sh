#!/usr/bin/env bash
# Writes the desktop integration of a built bundle under a share folder:
#   desktop-files.sh BUNDLE SHARE_DIR EXEC
# Everything is named after the application identifier (app.tarnwick.studio), which is also
# the window's Wayland app id: applications/<id>.desktop (Exec=EXEC), hicolor icons
# <id>.png rendered from icons/icon.svg with <id>-symbolic.svg, and metainfo/<id>.metainfo.xml
# with the release notes of packaging/changelog. The identifier, version and link scheme are
# the build's, read from the bundle's Info.plist; the media types are the intake's, which the
# build writes from the core's format table into Contents/Resources/media-types. Used by
# `make install` and by the Debian package.
set -euo pipefail
bundle=$1 share=$2 exec_line=$3
here=$(cd "$(dirname "$0")" && pwd)
icons="$here/../../icons"
changelog="$here/../../packaging/changelog"

identifier=$(python3 "$here/bundle-info.py" "$bundle" identifier)
scheme=$(python3 "$here/bundle-info.py" "$bundle" scheme)
media_types_file="$bundle/Contents/Resources/media-types"
[ -s "$media_types_file" ] || { echo "desktop-files: $media_types_file was not built" >&2; exit 1; }
media_types=$(cat "$media_types_file")

mkdir -p "$share/applications" "$share/metainfo"
desktop="$share/applications/$identifier.desktop"
exec_escaped=$(printf '%s' "$exec_line" | sed -e 's/[\\|&]/\\&/g')
sed -e "s|@TARNWICK_INSTALL_EXEC@|$exec_escaped|" -e "s|@TARNWICK_DEEP_LINK_SCHEME@|$scheme|" \
  -e "s|@TARNWICK_MEDIA_TYPES@|$media_types|" \
  -e "s|@TARNWICK_APP_IDENTIFIER@|$identifier|g" "$here/tarnwick.desktop.in" >"$desktop"

# The metainfo names the categories, keywords and file types the desktop file declares.
desktop_list() {
  sed -n "s/^$1=//p" "$desktop" | tr ';' '\n' | grep -v -e '^$' -e '^x-scheme-handler/' |
    sed "s|.*|    <$2>&</$2>|" || true
}
python3 - "$here/tarnwick.metainfo.xml.in" "$share/metainfo/$identifier.metainfo.xml" \
  "$identifier" "$(desktop_list Categories category)" "$(desktop_list Keywords keyword)" \
  "$(desktop_list MimeType mediatype)" "$(python3 "$here/../../packaging/changelog.py" "$changelog" metainfo)" <<'PY'
import sys
source, target, identifier, categories, keywords, media, releases = sys.argv[1:]
text = open(source).read()
for key, value in (("TARNWICK_CATEGORIES", categories), ("TARNWICK_KEYWORDS", keywords),
                   ("TARNWICK_MEDIA_TYPES", media), ("TARNWICK_RELEASES", releases)):
    text = text.replace("@" + key + "@\n", value + "\n" if value else "")
text = text.replace("@TARNWICK_APP_IDENTIFIER@", identifier)
open(target, "w").write(text)
PY

for size in 16 22 24 32 48 64 128 256 512; do
  folder="$share/icons/hicolor/${size}x${size}/apps"
  mkdir -p "$folder"
  convert -background none -density 384 "$icons/icon.svg" -resize "${size}x${size}" "PNG32:$folder/$identifier.png"
done
mkdir -p "$share/icons/hicolor/scalable/apps" "$share/icons/hicolor/symbolic/apps"
cp "$icons/icon.svg" "$share/icons/hicolor/scalable/apps/$identifier.svg"
cp "$icons/icon-symbolic.svg" "$share/icons/hicolor/symbolic/apps/$identifier-symbolic.svg"
chmod 0644 "$desktop" "$share/metainfo/$identifier.metainfo.xml"
