#!/usr/bin/env bash
# Peak resident memory of the updater while it downloads, verifies and installs a ~200 MB
# signed archive from a local HTTPS server: the updater as committed at BEFORE (default: the
# last commit that held the download in memory) against the working tree, and beside them
# the standard tools doing the same steps (curl to a file, minisign -V, tar -xzf).
#
#   bench/updater/run.sh [BUILD] [RUNS] [BEFORE]      (defaults: build 3 a03dfe2)
#
# The archive is a bundle made of real files: the build's own tarnwick and tarnwick-worker
# executables and four copies of the wallpapers of Debian's mate-backgrounds package
# (/usr/share/backgrounds, JPEG and PNG photos that gzip cannot shrink).
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
runs=${2:-3}
before=${3:-a03dfe2f5518ca9c6fb01a3472c42f6504b9650b}
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-update-bench.XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
[ -x "$build/Tarnwick.app/Contents/MacOS/tarnwick-worker" ] || { echo "build $build first" >&2; exit 1; }
[ -d /usr/share/backgrounds ] || { echo "needs /usr/share/backgrounds (mate-backgrounds)" >&2; exit 1; }
cd "$work"

# 1. The bench program against both versions of the updater's sources.
mkdir -p before
git -C "$repo" archive "$before" host/updater | tar -x -C before
compile() { # source root, output
  local sources
  sources=$(ls "$1"/host/updater/*.cpp | grep -v -e '_test\.cpp$' -e '/test_support\.cpp$' -e '/applescript_mover\.cpp$')
  # shellcheck disable=SC2086
  c++ -std=c++20 -O2 -I"$1" -I"$repo" "$repo/bench/updater/download_memory.cpp" $sources \
    -o "$2" $(pkg-config --cflags --libs libcurl libsodium libarchive) -pthread
}
compile before before.bin &
compile "$repo" after.bin &
wait

# 2. The release archive, signed, and a manifest offering it.
release=release/Tarnwick.app
mkdir -p "$release/Contents/MacOS" "$release/Contents/Resources"
cp "$build/Tarnwick.app/Contents/Info.plist" "$release/Contents/"
cp "$build/Tarnwick.app/Contents/MacOS/tarnwick" "$build/Tarnwick.app/Contents/MacOS/tarnwick-worker" "$release/Contents/MacOS/"
for n in 1 2 3 4; do cp -r /usr/share/backgrounds "$release/Contents/Resources/wallpapers-$n"; done
mkdir -p www
tar -C release -cf - Tarnwick.app | gzip -1 >www/release.tar.gz
size=$(stat -c %s www/release.tar.gz)
minisign -G -W -p key.pub -s key.sec >/dev/null
minisign -S -s key.sec -m www/release.tar.gz -x www/release.tar.gz.minisig \
  -t "timestamp:$(date +%s) file:release.tar.gz version:2.0.7" >/dev/null
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
  -days 2 -subj "/CN=bench CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext 2>/dev/null
python3 "$repo/host/updater/testdata/https_server.py" server.pem server.key www >port &
server_pid=$!
for _ in $(seq 1 100); do [ -s port ] && break; sleep 0.1; done
port=$(cat port)
python3 - "$port" <<'PY' >www/manifest.json
import base64, json, platform, sys
sig = base64.b64encode(open("www/release.tar.gz.minisig", "rb").read()).decode()
url = "https://127.0.0.1:%s/release.tar.gz" % sys.argv[1]
print(json.dumps({"version": "2.0.7", "platforms": {"linux-" + platform.machine(): {"url": url, "signature": sig}}}))
PY
pubkey=$(base64 -w0 <key.pub)

# 3. Runs, alternating; each installs into a fresh 2.0.6 bundle.
fresh() {
  rm -rf apps && mkdir -p apps/Tarnwick.app/Contents/MacOS
  sed 's|<string>2\.0\.[0-9]*</string>|<string>2.0.6</string>|' "$build/Tarnwick.app/Contents/Info.plist" \
    >apps/Tarnwick.app/Contents/Info.plist
}
declare -A peaks
for i in $(seq 1 "$runs"); do
  for which in before after; do
    fresh
    line=$("./$which.bin" "$work/apps/Tarnwick.app" "https://127.0.0.1:$port/manifest.json" ca.pem "$pubkey" 2.0.6 2>>log)
    case "$line" in *result=ok*) ;; *) echo "$which: $line" >&2; tail -n 5 log >&2; exit 1 ;; esac
    peaks[$which]+="$(echo "$line" | sed 's/.*peak_kib=\([0-9]*\).*/\1/') "
    echo "run $i $which: $line"
  done
  rm -f got.tar.gz && rm -rf unpacked && mkdir unpacked
  c=$(/usr/bin/time -f %M curl -s --cacert ca.pem -o got.tar.gz "https://127.0.0.1:$port/release.tar.gz" 2>&1)
  m=$(/usr/bin/time -f %M minisign -Vm got.tar.gz -x www/release.tar.gz.minisig -p key.pub -q 2>&1 | tail -n 1)
  t=$(/usr/bin/time -o tar.time -f %M tar -xzf got.tar.gz -C unpacked 2>&1 && cat tar.time) || { echo "tar: $t" >&2; exit 1; }
  peaks[tools]+="$(printf '%s\n' "$c" "$m" "$t" | sort -n | tail -n 1) "
  echo "run $i tools: curl_kib=$c minisign_kib=$m tar_kib=$t"
done

summary() { # label, peaks
  python3 - "$@" <<'PY'
import statistics, sys
label, values = sys.argv[1], [int(v) for v in sys.argv[2].split()]
print("%-28s median %7.1f MiB   worst %7.1f MiB" % (label, statistics.median(values) / 1024, max(values) / 1024))
PY
}
echo
echo "archive: $((size / 1048576)) MiB; peak resident memory over $runs runs:"
summary "updater before ($before)" "${peaks[before]}"
summary "updater now" "${peaks[after]}"
summary "largest of curl/minisign/tar" "${peaks[tools]}"
