#!/usr/bin/env bash
# Installs what the build, the app and the tests need. Safe to run repeatedly:
# apt-get runs only when a package is missing, npm ci only when the lock changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain (help2man: the command line's manual page)
  cmake ninja-build g++ pkg-config make git python3 unzip openssl ca-certificates help2man
  # host window and web view
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  # image, raster and PDF core
  libmagick++-6.q16-dev libmagickcore-6.q16-6-extra libqpdf-dev libpoppler-glib-dev
  libcairo2-dev libpango1.0-dev libzip-dev zlib1g-dev fonts-liberation fonts-noto-color-emoji
  libpng-dev libjpeg-dev libwebp-dev libtiff-dev libharfbuzz-dev librsvg2-dev libraw-dev libheif-dev
  libopenjp2-7-dev libturbojpeg0-dev libdeflate-dev
  # host services and updater
  libcurl4-openssl-dev libsodium-dev libarchive-dev libbrotli-dev nlohmann-json3-dev
  # worker sandbox
  libseccomp-dev
  # Debian package (make deb) and its checks; ccache lets the release build reuse objects
  dpkg-dev desktop-file-utils appstream ccache procps
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth dbus-x11 dbus-daemon at-spi2-core
  desktop-file-utils libglib2.0-bin
  imagemagick qpdf poppler-utils minisign mupdf-tools ghostscript libvips-tools hyperfine bc time strace
  libjpeg-turbo-progs
  img2pdf
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from outside Debian; only install Debian's when none is present.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

npm_ci() {
  local dir=$1
  [ -f "$dir/package-lock.json" ] || return 0
  local stamp="$dir/node_modules/.lock-stamp"
  local sum
  sum=$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then return 0; fi
  (cd "$dir" && npm ci --no-audit --no-fund)
  echo "$sum" >"$stamp"
}
npm_ci frontend
npm_ci e2e
