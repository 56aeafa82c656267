#!/usr/bin/env bash
# Signs an update archive with the releaser's minisign secret key and writes what the update
# manifest needs. No secret key lives in this repository: the releaser passes their own.
#
#   scripts/sign-release.sh -k SECRET_KEY [-u ARCHIVE_URL] [-v VERSION] [-n NOTES] [ARCHIVE]
#
# ARCHIVE defaults to build/Tarnwick.app.tar.gz. Writes ARCHIVE.minisig (prehashed minisign
# signature whose trusted comment is "timestamp:<unix> file:<name> version:<VERSION>") and
# prints its base64 text, the manifest's `signature` value. With -u, also writes
# ARCHIVE.json, a manifest offering VERSION (default: the bundle's Info.plist version) for
# this machine's platform key. minisign asks for the key's password when it has one.
set -euo pipefail
usage() { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }

key="" url="" version="" notes=""
while getopts "k:u:v:n:h" opt; do
  case $opt in
    k) key=$OPTARG ;;
    u) url=$OPTARG ;;
    v) version=$OPTARG ;;
    n) notes=$OPTARG ;;
    *) usage ;;
  esac
done
shift $((OPTIND - 1))
archive=${1:-build/Tarnwick.app.tar.gz}

[ -n "$key" ] || { echo "sign-release: give the minisign secret key with -k" >&2; usage; }
[ -f "$key" ] || { echo "sign-release: no secret key at $key" >&2; exit 1; }
[ -f "$archive" ] || { echo "sign-release: no archive at $archive (run make bundle)" >&2; exit 1; }
command -v minisign >/dev/null || { echo "sign-release: minisign is not installed" >&2; exit 1; }

if [ -z "$version" ]; then
  plist="$(dirname "$archive")/Tarnwick.app/Contents/Info.plist"
  [ -f "$plist" ] && version=$(sed -n '/<key>CFBundleShortVersionString<\/key>/{n;s:.*<string>\(.*\)</string>.*:\1:p}' "$plist")
fi

# The updater reads the release's version from the signed trusted comment (the token
# "version:<semver>") and installs only a release whose signature names the offered version.
[ -n "$version" ] || { echo "sign-release: give the version with -v (no Info.plist beside the archive)" >&2; exit 1; }
case $version in *[!0-9A-Za-z.+-]*) echo "sign-release: $version is not a version" >&2; exit 1 ;; esac
version=${version#v}
minisign -S -s "$key" -m "$archive" -x "$archive.minisig" \
  -t "timestamp:$(date +%s) file:$(basename "$archive") version:$version"
signature=$(base64 <"$archive.minisig" | tr -d '\n')
echo "$signature"

if [ -n "$url" ]; then
  [ -n "$version" ] || { echo "sign-release: give the version with -v" >&2; exit 1; }
  case "$(uname -s)" in Darwin) os=darwin ;; Linux) os=linux ;; *) os=$(uname -s | tr 'A-Z' 'a-z') ;; esac
  arch=$(uname -m)
  [ "$arch" = arm64 ] && arch=aarch64
  python3 - "$archive.json" "$version" "$notes" "$os-$arch" "$url" "$signature" <<'PY'
import datetime, json, sys
out, version, notes, platform, url, signature = sys.argv[1:]
manifest = {"version": version,
            "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "platforms": {platform: {"url": url, "signature": signature}}}
if notes:
    manifest["notes"] = notes
with open(out, "w") as f:
    json.dump(manifest, f, indent=2)
    f.write("\n")
PY
  echo "sign-release: manifest written to $archive.json" >&2
fi
