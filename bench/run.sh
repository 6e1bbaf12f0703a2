#!/bin/sh
# Runs every benchmark against the build in $1 (default build/).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}

tools/private-network node bench/host/host_bench.mjs "$build"
"$build"/bench/net/net_bench
TOVRELLO_BUILD_DIR="$build" tools/private-network node bench/page/main_page.mjs
TOVRELLO_BUILD_DIR="$build" tools/private-network node bench/page/oversized.mjs
TOVRELLO_BUILD_DIR="$build" tools/private-network node bench/page/source_dialog.mjs
TOVRELLO_BUILD_DIR="$build" tools/private-network node bench/store/store_bench.mjs
bench/mail/mail_bench.sh "$build"
node bench/export/export_bench.mjs "$build"
