#!/usr/bin/env bash
# End to end: an installed bundle built as 2.0.6 updates itself to a bundle built as 2.0.7
# through the real host and front end. The page's start-up sequence checks, downloads with
# progress, verifies, installs and asks for the relaunch; the relaunched program then checks
# again, and its request names 2.0.7. Served by a local HTTPS server whose CA, like the signing
# key, is made here; endpoint, public key and CA are compiled into a build of its own.
# Before that, a table of hostile or broken offers, each against a fresh copy of the 2.0.6
# bundle: every one is refused (or is no update), start-up goes on to the intake (the worker
# is started, which the page does after its start-up steps), and the bundle is unchanged.
#
#   host/updater/e2e/update_relaunch_e2e.sh [BUILD_DIR]     (default: build-e2e-update)
#
# Needs a display: run it under scripts/with-xvfb.sh (run-tests.sh already is). With
# UPDATE_E2E_SHOTS=<folder>, the screen of each refused case is saved there.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../../.." && pwd)
# Until the host glues the updater in and takes the test CA setting, there is nothing to drive.
if ! grep -Eq '^[^/]*registerUpdaterCommands\(' "$repo/host/app/host_main.cpp" ||
  ! grep -q 'TARNWICK_UPDATER_TEST_CA' "$repo/host/CMakeLists.txt"; then
  echo "update-e2e: SKIPPED: the host does not register the updater commands yet" >&2
  exit 0
fi
build=$(mkdir -p "${1:-$repo/build-e2e-update}" && cd "${1:-$repo/build-e2e-update}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-update-e2e.XXXXXX")
server_pid="" app_pid=""
installed="$work/Applications/Tarnwick.app"
exe_rel="Contents/MacOS/tarnwick"

say() { echo "update-e2e: $*"; }
fail() {
  echo "update-e2e: FAILED: $*" >&2
  for f in requests.log app.log; do
    [ -f "$work/www/$f" ] && { echo "--- $f" >&2; tail -n 40 "$work/www/$f" >&2; }
    [ -f "$work/$f" ] && { echo "--- $f" >&2; tail -n 40 "$work/$f" >&2; }
  done
  exit 1
}
# Processes running the installed bundle's executable (the relaunched copy among them).
bundle_pids() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$installed/$exe_rel" ] && echo "${p#/proc/}"
  done
  return 0
}
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  # The relaunched copy is no child of this script: end it (and its web process) and wait.
  local p n
  for p in $(bundle_pids); do kill -TERM -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null; done
  for n in $(seq 1 50); do
    [ -z "$(bundle_pids)" ] && break
    [ "$n" = 50 ] && for p in $(bundle_pids); do kill -KILL -- "-$p" 2>/dev/null || kill -9 "$p" 2>/dev/null; done
    sleep 0.1
  done
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# 1. Test CA, server certificate for 127.0.0.1, signing key, a port.
cd "$work"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem \
  -days 2 -subj "/CN=Tarnwick update e2e CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr \
  -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 \
  -extfile server.ext 2>/dev/null
minisign -G -W -p release.pub -s release.key >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# The CA is copied into the build folder so its compiled-in path outlives this run's folder.
cp ca.pem "$build/update-e2e-ca.pem"
printf 'set(PROJECT_VERSION 2.0.7)\nset(Tarnwick_VERSION 2.0.7)\nset(CMAKE_PROJECT_VERSION 2.0.7)\nset(PROJECT_VERSION_PATCH 7)\n' >v207.cmake
printf 'set(PROJECT_VERSION 2.0.6)\n' >v206.cmake

configure() {
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_PROJECT_INCLUDE="$1" \
    -DTARNWICK_UPDATER_ENDPOINT="https://127.0.0.1:$port/manifest.json" \
    -DTARNWICK_UPDATER_PUBKEY="$(base64 <release.pub | tr -d '\n')" \
    -DTARNWICK_UPDATER_TEST_CA="$build/update-e2e-ca.pem" >"$work/cmake.log" 2>&1 ||
    { cat "$work/cmake.log" >&2; fail "configure"; }
  cmake --build "$build" --target tarnwick tarnwick-worker >"$work/build.log" 2>&1 ||
    { tail -n 60 "$work/build.log" >&2; fail "build"; }
}

# 2. The release: 2.0.7 built, packed by make-bundle.sh and signed by sign-release.sh.
say "building 2.0.7"
configure "$work/v207.cmake"
grep -q '<string>2.0.7</string>' "$build/Tarnwick.app/Contents/Info.plist" || fail "the 2.0.7 build is not 2.0.7"
bash "$repo/scripts/make-bundle.sh" "$build" >/dev/null
mkdir -p www
cp "$build/Tarnwick.app.tar.gz" www/Tarnwick-2.0.7.tar.gz
new_sum=$(sha256sum <"$build/Tarnwick.app/$exe_rel")
bash "$repo/scripts/sign-release.sh" -k release.key -v 2.0.7 -n "End-to-end test release" \
  -u "https://127.0.0.1:$port/Tarnwick-2.0.7.tar.gz" www/Tarnwick-2.0.7.tar.gz >/dev/null 2>&1 ||
  fail "signing"
mv www/Tarnwick-2.0.7.tar.gz.json www/manifest.json

# 3. The installed program: 2.0.6, copied out of the build folder.
say "building 2.0.6"
configure "$work/v206.cmake"
grep -q '<string>2.0.6</string>' "$build/Tarnwick.app/Contents/Info.plist" || fail "the 2.0.6 build is not 2.0.6"
mkdir -p Applications
cp -a "$build/Tarnwick.app" "$installed"
old_sum=$(sha256sum <"$installed/$exe_rel")
last_took=0
[ "$old_sum" != "$new_sum" ] || fail "the two builds have the same executable"

# 4. Serve. The manifest of each case is written to www/manifest.json before its start.
cp www/manifest.json good-manifest.json
python3 "$repo/host/updater/testdata/https_server.py" server.pem server.key www "$port" >server.port &
server_pid=$!
for _ in $(seq 1 100); do [ -s server.port ] && break; sleep 0.1; done
[ -s server.port ] || fail "the HTTPS server did not start"
cp -a "$installed" pristine.app
base="https://127.0.0.1:$port"

# Fixtures of the refused cases: other signatures over the release, and archives with entries
# no bundle has, signed for 2.0.7.
sign() { # file version -> base64 signature
  bash "$repo/scripts/sign-release.sh" -k release.key -v "$2" "$1" 2>/dev/null | tail -n 1
}
cp www/Tarnwick-2.0.7.tar.gz www/older.tar.gz
older_sig=$(sign www/older.tar.gz 2.0.5)
build_sig=$(sign www/older.tar.gz 2.0.6+1)
for kind in fifo device; do
  python3 - www/Tarnwick-2.0.7.tar.gz "www/$kind.tar.gz" "$kind" <<'PY'
import sys, tarfile
src, out, kind = sys.argv[1:]
with tarfile.open(src) as a, tarfile.open(out, "w:gz") as b:
    for m in a.getmembers():
        b.addfile(m, a.extractfile(m) if m.isfile() else None)
    extra = tarfile.TarInfo("Tarnwick.app/Contents/" + ("pipe" if kind == "fifo" else "null"))
    extra.type = tarfile.FIFOTYPE if kind == "fifo" else tarfile.CHRTYPE
    extra.devmajor, extra.devminor = (0, 0) if kind == "fifo" else (1, 3)
    b.addfile(extra)
PY
done
# A signed archive with no bundle in it: nothing the relaunch could start.
mkdir -p nobundle/Tarnwick.app && echo "no program here" >nobundle/Tarnwick.app/README.txt
tar -C nobundle -czf www/nobundle.tar.gz Tarnwick.app
nobundle_sig=$(sign www/nobundle.tar.gz 2.0.7)
fifo_sig=$(sign www/fifo.tar.gz 2.0.7)
device_sig=$(sign www/device.tar.gz 2.0.7)
good_sig=$(python3 -c 'import json,sys; m=json.load(open(sys.argv[1])); print(next(iter(m["platforms"].values()))["signature"])' good-manifest.json)
manifest() { # version url signature
  python3 - "$@" <<'PY' >www/manifest.json
import json, platform, sys
version, url, signature = sys.argv[1:]
key = "linux-" + platform.machine()
print(json.dumps({"version": version, "platforms": {key: {"url": url, "signature": signature}}}))
PY
}

tree_sum() { (cd "$work/Applications" && find . -printf '%p %y %m %s\n' | sort && find . -type f -exec sha256sum {} + | sort) | sha256sum; }
worker_running() {
  local p
  for p in /proc/[0-9]*; do
    [ "$(readlink "$p/exe" 2>/dev/null)" = "$installed/Contents/MacOS/tarnwick-worker" ] && return 0
  done
  return 1
}
start_app() { # extra environment assignments...
  mkdir -p "$work/home" "$work/instance"
  env HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
    XDG_CACHE_HOME="$work/home/.cache" XDG_DOWNLOAD_DIR="$work/home/Downloads" \
    TARNWICK_INSTANCE_DIR="$work/instance" WEBKIT_DISABLE_COMPOSITING_MODE=1 TARNWICK_TEST_MODE=1 "$@" \
    "$installed/$exe_rel" >"$work/app.log" 2>&1 &
  app_pid=$!
}
stop_app() {
  kill -TERM "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
}
fresh_bundle() {
  for _ in $(seq 1 50); do worker_running || break; sleep 0.1; done
  rm -rf "$work/Applications"
  mkdir -p "$work/Applications"
  cp -a pristine.app "$installed"
}

# name | what the host logs (empty: nothing to wait for) | the manifest | extra environment
refused_case() {
  local name=$1 expect=$2 started
  shift 2
  fresh_bundle
  : >www/requests.log
  local before
  before=$(tree_sum)
  started=$(date +%s)
  start_app "$@"
  local ok=""
  for _ in $(seq 1 600); do
    if worker_running && { [ -z "$expect" ] || grep -qF -- "$expect" "$work/app.log"; }; then ok=yes; break; fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  local took=$(($(date +%s) - started))
  if [ -n "$ok" ] && [ -n "${UPDATE_E2E_SHOTS:-}" ]; then
    sleep 1
    mkdir -p "$UPDATE_E2E_SHOTS"
    import -window root "$UPDATE_E2E_SHOTS/$(echo "$name" | tr -c 'a-z0-9\n' '-').png" || true
  fi
  stop_app
  [ -n "$ok" ] || fail "$name: no intake${expect:+ after \"$expect\"} within 60 s"
  grep -q '"path": "/manifest.json"' www/requests.log || fail "$name: this start sent no update check"
  [ "$(tree_sum)" = "$before" ] || fail "$name: the bundle changed"
  say "refused as it must: $name (${took} s)"
  last_took=$took
}

manifest 2.0.7 "http://127.0.0.1:$port/Tarnwick-2.0.7.tar.gz" "$good_sig"
refused_case "http archive URL" 'update check failed: The update archive URL must use a secure protocol like `https`'
manifest 2.0.7 "$base/redirect/http://127.0.0.1:$port/Tarnwick-2.0.7.tar.gz" "$good_sig"
refused_case "redirect to http" "update install failed: insecure address refused for url"
manifest 2.0.7 "$base/older.tar.gz" "$older_sig"
refused_case "replayed older release" "update check failed: The signed release is version 2.0.5, not the offered 2.0.7"
manifest 2.0.6+1 "$base/older.tar.gz" "$build_sig"
refused_case "same version with build metadata" ""
grep -q 'older.tar.gz' www/requests.log && fail "same version with build metadata: the archive was downloaded"
manifest 2.0.7 "$base/Tarnwick-2.0.7.tar.gz" "$good_sig"
refused_case "oversize archive" "update install failed: The update is larger than the limit of 0.1 MiB" \
  TARNWICK_UPDATER_MAX_DOWNLOAD_BYTES=131072
manifest 2.0.7 "$base/fifo.tar.gz" "$fifo_sig"
refused_case "FIFO entry" 'the entry `Tarnwick.app/Contents/pipe` is not a regular file, folder or symbolic link'
manifest 2.0.7 "$base/device.tar.gz" "$device_sig"
refused_case "device entry" 'the entry `Tarnwick.app/Contents/null` is not a regular file, folder or symbolic link'
manifest 2.0.7 "$base/nobundle.tar.gz" "$nobundle_sig"
refused_case "signed archive without a bundle" \
  "update install failed: The update was refused: it holds no Contents/Info.plist"
manifest 2.0.7 "$base/stall/Tarnwick-2.0.7.tar.gz" "$good_sig"
refused_case "stalled download" "update install failed: The update download stalled" \
  TARNWICK_UPDATER_STALL_TIMEOUT_MS=1500
[ "$last_took" -le 25 ] || fail "stalled download: the intake came after $last_took s"
touch www/silent
refused_case "silent server" "update check: error sending request for url"
rm -f www/silent
# The check is bounded at 8 s; start-up itself takes a few more under load.
[ "$last_took" -le 25 ] || fail "silent server: the intake came after $last_took s"

# A swap interrupted right after the exchange: a complete 2.0.7 at the bundle's path, the old
# bundle beside it; the next start removes it and runs cleanly.
fresh_bundle
cp good-manifest.json www/manifest.json
start_app TARNWICK_UPDATER_STOP_AFTER_EXCHANGE=1
wait "$app_pid" && status=0 || status=$?
app_pid=""
[ "$status" = 9 ] || fail "interrupted swap: ended with status $status, not 9 ($(tail -n 5 "$work/app.log"))"
[ "$(sha256sum <"$installed/$exe_rel")" = "$new_sum" ] || fail "interrupted swap: the bundle is not the complete 2.0.7"
ls -d "$work/Applications"/.Tarnwick.app.* >/dev/null 2>&1 || fail "interrupted swap: no old bundle was left beside the new one"
: >www/requests.log
start_app
for _ in $(seq 1 600); do worker_running && break; sleep 0.1; done
worker_running || fail "interrupted swap: the next start did not reach the intake"
stop_app
leftovers=$(find "$work/Applications" -mindepth 1 -maxdepth 1 ! -name Tarnwick.app)
[ -z "$leftovers" ] || fail "interrupted swap: left after the next start: $leftovers"
grep -q '"userAgent": "tarnwick-updater/2.0.7"' www/requests.log || fail "interrupted swap: the next start was not 2.0.7"
say "interrupted swap: 2.0.7 in place, and the next start removed the old bundle"

# 5. The real update: a fresh 2.0.6 installs 2.0.7 and relaunches into it.
fresh_bundle
cp good-manifest.json www/manifest.json
: >www/requests.log
rm -rf "$work/instance" "$work/home"
say "starting 2.0.6"
start_app

relaunched=""
for _ in $(seq 1 1200); do
  if grep -q '"userAgent": "tarnwick-updater/2.0.7"' www/requests.log 2>/dev/null; then
    relaunched=yes
    break
  fi
  sleep 0.1
done
[ -n "$relaunched" ] || fail "no check came from 2.0.7 within 120 s"

# 6. What happened, in order: check by 2.0.6, download, check by 2.0.7.
python3 - www/requests.log <<'PY' || fail "unexpected requests"
import json, sys
reqs = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
seen = [(r["path"], r["accept"], r["userAgent"]) for r in reqs]
want = [("/manifest.json", "application/json", "tarnwick-updater/2.0.6"),
        ("/Tarnwick-2.0.7.tar.gz", "application/octet-stream", "tarnwick-updater/2.0.6"),
        ("/manifest.json", "application/json", "tarnwick-updater/2.0.7")]
if seen[:3] != want:
    sys.exit("requests were %r" % seen)
PY
wait "$app_pid" && status=0 || status=$?
app_pid=""
[ "$status" = 0 ] || fail "2.0.6 ended with status $status, not 0"
grep -q '<string>2.0.7</string>' "$installed/Contents/Info.plist" || fail "the installed Info.plist is not 2.0.7"
[ "$(sha256sum <"$installed/$exe_rel")" = "$new_sum" ] || fail "the installed executable is not the 2.0.7 one"
running=$(bundle_pids | head -n 1)
[ -n "$running" ] || fail "no program runs from the installed bundle"
[ "$(sha256sum <"/proc/$running/exe")" = "$new_sum" ] || fail "the relaunched program is not the 2.0.7 executable"
leftovers=$(find "$work/Applications" -mindepth 1 -maxdepth 1 ! -name Tarnwick.app)
[ -z "$leftovers" ] || fail "left beside the bundle: $leftovers"
say "passed: 2.0.6 installed 2.0.7 and relaunched into it (pid $running)"
