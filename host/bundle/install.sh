#!/usr/bin/env bash
# Installs the built bundle for the current user (or under PREFIX) and registers the program as
# the handler of its deep-link scheme and as an application for the images and PDFs it opens
# (file managers pass them as file:// URIs, %U, the same field that carries the links):
# install.sh BUILD_DIR PREFIX
set -euo pipefail
build=$(cd "$1" && pwd)
mkdir -p "$2"
prefix=$(cd "$2" && pwd)
cd "$(dirname "$0")"
bundle="$build/Tarnwick.app"
[ -x "$bundle/Contents/MacOS/tarnwick" ] || { echo "install: $bundle was not built" >&2; exit 1; }

target="$prefix/lib/tarnwick"
mkdir -p "$target"
rm -rf "$target/Tarnwick.app.new"
cp -a "$bundle" "$target/Tarnwick.app.new"
rm -rf "$target/Tarnwick.app"
mv "$target/Tarnwick.app.new" "$target/Tarnwick.app"
exe="$target/Tarnwick.app/Contents/MacOS/tarnwick"

bash desktop-files.sh "$target/Tarnwick.app" "$prefix/share" "\"$exe\""
identifier=$(python3 bundle-info.py "$target/Tarnwick.app" identifier)
desktop="$prefix/share/applications/$identifier.desktop"
scheme=$(grep -o 'x-scheme-handler/[^;]*' "$desktop" | head -n 1)
scheme=${scheme#x-scheme-handler/}
# Earlier versions installed the entry and the icons as "tarnwick"; a second entry for the same
# program would show twice in menus and in "Open With".
bash uninstall.sh --names-before "$identifier" "$prefix"

# The command line beside the bundle (it finds the bundle's worker from there), on PATH, with
# its manual page; the app there too.
cp "$build/tarnwick-cli" "$target/tarnwick-cli.new"
mv "$target/tarnwick-cli.new" "$target/tarnwick-cli"
mkdir -p "$prefix/bin"
ln -sfn "$target/tarnwick-cli" "$prefix/bin/tarnwick-cli"
ln -sfn "$exe" "$prefix/bin/tarnwick"
for page in tarnwick tarnwick-cli; do
  if [ -f "$build/$page.1" ]; then
    mkdir -p "$prefix/share/man/man1"
    cp "$build/$page.1" "$prefix/share/man/man1/$page.1"
  fi
done

if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$prefix/share/applications" || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$identifier.desktop" "x-scheme-handler/$scheme" || true
fi
echo "install: $exe"
echo "install: $prefix/bin/tarnwick-cli (manual pages: man tarnwick, man tarnwick-cli)"
echo "install: $desktop (x-scheme-handler/$scheme)"
echo "install: remove with make uninstall PREFIX=$prefix"
