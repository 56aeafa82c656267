#!/usr/bin/env bash
# Builds the Debian package <build>/tarnwick_<version>_<arch>.deb from a release build (make deb):
#   /usr/lib/tarnwick/Tarnwick.app      the bundle, marked as owned by dpkg (no self-update)
#   /usr/lib/tarnwick/tarnwick-cli      beside it, so it finds the bundle's worker
#   /usr/bin/tarnwick, tarnwick-cli     links to both
#   /usr/share/...                      desktop file, hicolor icons, AppStream metainfo (all
#                                       named app.tarnwick.studio), manual pages, copyright,
#                                       changelog and the lintian overrides
# Depends lists the Debian packages of the libraries the programs link or load on first use
# (each with its least version), plus the font the page and the watermark text are drawn with;
# the colour emoji font is recommended.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build-release}" && pwd)
bundle="$build/Tarnwick.app"
for f in "$bundle/Contents/MacOS/tarnwick" "$bundle/Contents/MacOS/tarnwick-worker" \
  "$bundle/Contents/MacOS/tarnwick-structure-worker" "$build/tarnwick-cli"; do
  [ -x "$f" ] || { echo "make-deb: $f was not built" >&2; exit 1; }
done
for f in "$build/tarnwick.1" "$build/tarnwick-cli.1"; do
  [ -f "$f" ] || { echo "make-deb: $f was not made (is help2man installed?)" >&2; exit 1; }
done
version=$(python3 host/bundle/bundle-info.py "$bundle" version)
identifier=$(python3 host/bundle/bundle-info.py "$bundle" identifier)
python3 packaging/changelog.py packaging/changelog check "$version" || exit 1
arch=$(dpkg --print-architecture)
out="$build/tarnwick_${version}_${arch}.deb"

root="$build/deb-root"
rm -rf "$root"
lib="$root/usr/lib/tarnwick"
mkdir -p "$lib" "$root/usr/bin" "$root/DEBIAN"
cp -a "$bundle" "$lib/Tarnwick.app"
cp -a "$build/tarnwick-cli" "$lib/tarnwick-cli"
mkdir -p "$lib/Tarnwick.app/Contents/Resources"
echo dpkg >"$lib/Tarnwick.app/Contents/Resources/package-manager"
ln -s ../lib/tarnwick/Tarnwick.app/Contents/MacOS/tarnwick "$root/usr/bin/tarnwick"
ln -s ../lib/tarnwick/tarnwick-cli "$root/usr/bin/tarnwick-cli"
bash host/bundle/desktop-files.sh "$lib/Tarnwick.app" "$root/usr/share" tarnwick
desktop-file-validate "$root/usr/share/applications/$identifier.desktop"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml

programs=("$lib/Tarnwick.app/Contents/MacOS/tarnwick" "$lib/Tarnwick.app/Contents/MacOS/tarnwick-worker"
  "$lib/Tarnwick.app/Contents/MacOS/tarnwick-structure-worker" "$lib/tarnwick-cli")
strip --strip-unneeded --remove-section=.comment --remove-section=.note "${programs[@]}"

# Manual pages, the licence and the release history, compressed as Debian Policy asks
# (no name or time in the gzip header, so the package is reproducible).
man="$root/usr/share/man/man1"
doc="$root/usr/share/doc/tarnwick"
mkdir -p "$man" "$doc" "$root/usr/share/lintian/overrides"
for page in tarnwick tarnwick-cli; do gzip -9n <"$build/$page.1" >"$man/$page.1.gz"; done
cp packaging/debian/copyright "$doc/copyright"
gzip -9n <packaging/changelog >"$doc/changelog.gz"
cp packaging/debian/lintian-overrides "$root/usr/share/lintian/overrides/tarnwick"
# Shell completion of tarnwick-cli, generated from its command table by the build.
DESTDIR="$root" cmake --install "$build" --component completions --prefix /usr >/dev/null
chmod -R u=rwX,go=rX "$root"

# dpkg-shlibdeps reads debian/control from its working folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/debian"
printf 'Source: tarnwick\n\nPackage: tarnwick\nArchitecture: %s\n' "$arch" >"$scratch/debian/control"
shlibs=$(cd "$scratch" && dpkg-shlibdeps -O --warnings=0 "${programs[@]}" | sed -n 's/^shlibs:Depends=//p')
[ -n "$shlibs" ] || { echo "make-deb: dpkg-shlibdeps found no libraries" >&2; exit 1; }
# The worker loads some libraries on first use (the build lists their sonames), and
# ImageMagick loads its coders as modules (the extra ones read SVG and more): both are
# invisible to dpkg-shlibdeps. Each takes the dependency its package's shlibs file gives for
# the soname (the least version with every symbol), as dpkg-shlibdeps would.
shlibs_dependency() { # soname package -> "package (>= version)"
  local soname=$1 package=$2 name number file
  name=${soname%%.so.*}
  number=${soname##*.so.}
  for file in "$(dpkg-query --control-path "$package" shlibs 2>/dev/null)"; do
    [ -f "$file" ] && awk -v n="$name" -v v="$number" '$1 == n && $2 == v { $1 = $2 = ""; sub(/^ +/, ""); print; exit }' "$file"
  done
}
upstream_version() { dpkg-query -W -f='${Version}' "$1" | sed 's/-[^-]*$//'; }
on_demand=""
while read -r soname; do
  [ -n "$soname" ] || continue
  package=$(dpkg -S "*/$soname" 2>/dev/null | head -n1 | cut -d: -f1)
  [ -n "$package" ] || { echo "make-deb: no package holds $soname" >&2; exit 1; }
  case ", $on_demand, $shlibs," in *", $package "* | *", $package,"*) continue ;; esac
  dependency=$(shlibs_dependency "$soname" "$package")
  [ -n "$dependency" ] || dependency="$package (>= $(upstream_version "$package"))"
  on_demand="$on_demand, $dependency"
done <"$build/on-demand-libraries.txt"
coders="libmagickcore-6.q16-6-extra (>= $(upstream_version libmagickcore-6.q16-6-extra))"
depends="$shlibs$on_demand, $coders, fonts-liberation"

cat >"$root/DEBIAN/control" <<CONTROL
Package: tarnwick
Version: $version
Architecture: $arch
Maintainer: The Tarnwick developers <releases@tarnwick.app>
Installed-Size: $(du -sk --exclude=DEBIAN "$root" | cut -f1)
Depends: $depends
Recommends: fonts-noto-color-emoji
Section: graphics
Homepage: https://tarnwick.app/
Priority: optional
Description: offline image and PDF conversion studio
 Drop images or PDFs on its window to convert, resize, compress, rotate, crop,
 filter, watermark and collage images, combine them into a PDF, or render,
 merge, split, compress and unlock PDFs. Every file is processed on this
 computer in a confined worker process.
 .
 tarnwick-cli runs the same tools from a terminal. Updates come with new
 versions of this package; the program does not replace its own files.
CONTROL

(cd "$root" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
  >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/md5sums"

dpkg-deb --root-owner-group --build "$root" "$out.partial" >/dev/null
mv -f "$out.partial" "$out"
rm -rf "$root"
echo "make-deb: $out ($(wc -c <"$out" | tr -d ' ') bytes)"
