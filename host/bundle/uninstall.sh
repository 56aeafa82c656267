#!/usr/bin/env bash
# Removes what install.sh put under PREFIX (make uninstall):
#   uninstall.sh PREFIX
#   uninstall.sh --names-before IDENTIFIER PREFIX   only the entry and icons of earlier
#                                                   versions, named "tarnwick"
# The settings, the cache and the saved files stay (README.md says where they are).
set -euo pipefail
old_names_only=""
if [ "${1:-}" = "--names-before" ]; then old_names_only=$2; shift 2; fi
[ -d "${1:-}" ] || { echo "uninstall: no folder ${1:-} (usage: uninstall.sh PREFIX)" >&2; exit 2; }
prefix=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
share="$prefix/share"
sizes=(16 22 24 32 48 64 128 256 512)

remove_names() { # NAME: the entry, the metainfo and the icons called NAME
  local name=$1 size
  rm -f "$share/applications/$name.desktop" "$share/metainfo/$name.metainfo.xml" \
    "$share/icons/hicolor/scalable/apps/$name.svg" "$share/icons/hicolor/symbolic/apps/$name-symbolic.svg"
  for size in "${sizes[@]}"; do rm -f "$share/icons/hicolor/${size}x${size}/apps/$name.png"; done
}
remove_names tarnwick
if [ -n "$old_names_only" ]; then exit 0; fi

target="$prefix/lib/tarnwick"
if [ -f "$target/Tarnwick.app/Contents/Info.plist" ]; then
  remove_names "$(python3 "$here/bundle-info.py" "$target/Tarnwick.app" identifier)"
fi
remove_names app.tarnwick.studio
# Only the links install.sh made: a tarnwick of another origin stays.
for program in tarnwick tarnwick-cli; do
  link="$prefix/bin/$program"
  if [ -L "$link" ] && [[ "$(readlink "$link")" == "$target/"* ]]; then rm -f "$link"; fi
  rm -f "$share/man/man1/$program.1"
done
rm -rf "$target"
if command -v update-desktop-database >/dev/null 2>&1 && [ -d "$share/applications" ]; then
  update-desktop-database "$share/applications" || true
fi
echo "uninstall: removed Tarnwick from $prefix"
