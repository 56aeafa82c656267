#!/usr/bin/env bash
# Packs the built application bundle into the update archive <build>/Tarnwick.app.tar.gz:
# a gzip-compressed tar whose entries all lie under the one top folder "Tarnwick.app/".
# Sign it afterwards with scripts/sign-release.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bundle="$build/Tarnwick.app"
out="$build/Tarnwick.app.tar.gz"

[ -f "$bundle/Contents/Info.plist" ] || { echo "make-bundle: $bundle/Contents/Info.plist is missing" >&2; exit 1; }
exe=$(sed -n 's:.*<key>CFBundleExecutable</key>[[:space:]]*<string>\(.*\)</string>.*:\1:p;/<key>CFBundleExecutable<\/key>/{n;s:.*<string>\(.*\)</string>.*:\1:p}' \
  "$bundle/Contents/Info.plist" | head -n 1)
[ -n "$exe" ] || { echo "make-bundle: Info.plist names no CFBundleExecutable" >&2; exit 1; }
[ -x "$bundle/Contents/MacOS/$exe" ] || { echo "make-bundle: $bundle/Contents/MacOS/$exe was not built" >&2; exit 1; }

# Owner and order fixed, so the same bundle packs to the same archive; written aside and moved
# in so a failed run leaves no half archive.
tmp="$out.partial"
trap 'rm -f "$tmp"' EXIT
if tar --version 2>/dev/null | grep -q 'GNU tar'; then
  tar -C "$build" --sort=name --owner=0 --group=0 --numeric-owner -cf - Tarnwick.app | gzip -n -9 >"$tmp"
else
  tar -C "$build" -cf - Tarnwick.app | gzip -n -9 >"$tmp"
fi
mv -f "$tmp" "$out"
trap - EXIT
echo "make-bundle: $out ($(wc -c <"$out" | tr -d ' ') bytes)"
