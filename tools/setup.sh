#!/bin/sh
# Installs what a fresh Debian 12 machine lacks; quick when everything is present.
set -eu
cd "$(dirname "$0")/.."

packages="build-essential cmake ninja-build pkg-config libwebkitgtk-6.0-dev libgtk-4-dev \
libcurl4-openssl-dev cargo librust-encoding-rs-dev libicu-dev nlohmann-json3-dev libzstd-dev libsqlite3-dev googletest libbenchmark-dev \
xvfb xauth iproute2 nginx python3-openpyxl ca-certificates imagemagick python3 openssl publicsuffix \
clang-14 libclang-rt-14-dev clang-format-14 libxlsxwriter-dev libc-ares-dev dnsmasq-base \
dpkg-dev desktop-file-utils appstream lintian python3-debian x11-utils xdotool"

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
fi

if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund
fi
