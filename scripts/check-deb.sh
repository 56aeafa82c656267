#!/usr/bin/env bash
# Checks the Debian package of a release build with lintian (any error or warning fails),
# installs it with apt, starts the installed app until its
# page has started the processing worker (without WebDriver, which the release leaves out),
# converts one image with the installed tarnwick-cli and removes the package again:
#   check-deb.sh [RELEASE_BUILD_DIR]      (run on a private Xvfb display when there is none)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then exec bash scripts/with-xvfb.sh bash "$0" "$@"; fi
build=$(cd "${1:-build-release}" && pwd)
version=$(python3 host/bundle/bundle-info.py "$build/Tarnwick.app" version)
deb="$build/tarnwick_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "check-deb: $deb was not built (make deb)" >&2; exit 1; }

# Pedantic and informational tags are shown; errors and warnings fail. Intended tags are in
# the package's overrides file, each with its reason.
lintian_status=0
lintian_out=$(lintian --info --display-info --fail-on error,warning "$deb" 2>&1) || lintian_status=$?
grep -v '^running with root privileges' <<<"$lintian_out" || true
[ "$lintian_status" -eq 0 ] || { echo "check-deb: lintian found errors or warnings in $deb" >&2; exit 1; }
echo "check-deb: lintian accepts $deb"

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
apt() { $sudo env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600 "$@"; }
fail() {
  echo "check-deb: $1" >&2
  for log in apt app; do
    [ -f "$scratch/$log.log" ] && sed "s/^/  $log: /" "$scratch/$log.log" >&2
  done
  exit 1
}

# Runs on the same machine install and remove the same package: one at a time.
exec 9>/tmp/tarnwick-deb-check.lock
flock 9
scratch=$(mktemp -d)
app_pid=""
cleanup() {
  if [ -n "$app_pid" ]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  apt remove tarnwick >/dev/null 2>&1 || echo "check-deb: could not remove the package" >&2
  rm -rf "$scratch"
}
trap cleanup EXIT
apt install "$deb" >"$scratch/apt.log" 2>&1 || fail "apt-get could not install $deb"
[ "$(readlink -f "$(command -v tarnwick)")" = /usr/lib/tarnwick/Tarnwick.app/Contents/MacOS/tarnwick ] ||
  fail "tarnwick on PATH is not the packaged app"
for f in /usr/share/man/man1/tarnwick.1.gz /usr/share/man/man1/tarnwick-cli.1.gz \
  /usr/share/doc/tarnwick/copyright /usr/share/applications/app.tarnwick.studio.desktop \
  /usr/share/icons/hicolor/symbolic/apps/app.tarnwick.studio-symbolic.svg \
  /usr/share/bash-completion/completions/tarnwick-cli /usr/share/zsh/vendor-completions/_tarnwick-cli; do
  [ -f "$f" ] || fail "the package installed no $f"
done

# The installed app, isolated from any other copy and from this account's folders.
mkdir -p "$scratch"/{downloads,instance,home}
env -u TARNWICK_WORKER TARNWICK_DOWNLOAD_DIR="$scratch/downloads" TARNWICK_INSTANCE_DIR="$scratch/instance" \
  XDG_CONFIG_HOME="$scratch/home" XDG_CACHE_HOME="$scratch/home" XDG_DATA_HOME="$scratch/home" \
  tarnwick >"$scratch/app.log" 2>&1 &
app_pid=$!
# The page starts the worker once its start-up steps have run and the intake is showing.
for _ in $(seq 1 600); do
  pgrep -P "$app_pid" -x tarnwick-worker >/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || fail "the installed app ended before its page started the worker"
  sleep 0.1
done
pgrep -P "$app_pid" -x tarnwick-worker >/dev/null || fail "the installed app's page did not start the worker in 60 s"
grep -q "update check: off, this copy is updated by dpkg" "$scratch/app.log" ||
  fail "the installed app did not leave updates to dpkg"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "check-deb: the installed app reached its page"

convert -size 96x64 gradient:red-blue "$scratch/photo.png"
(cd "$scratch" && env -u TARNWICK_WORKER tarnwick-cli resize --width 48 --height 48 --format webp photo.png -o out/ >/dev/null) ||
  fail "the installed tarnwick-cli failed"
[ "$(identify -format '%m %wx%h' "$scratch/out/photo-resized.webp")" = "WEBP 48x32" ] ||
  fail "the installed tarnwick-cli wrote no 48x32 WebP"
echo "check-deb: the installed tarnwick-cli converted photo.png"
