#!/bin/sh
# Runs the domain check's benchmarks (mail_bench, main_page.mjs) of the
# build in $1 (default build/) in a private network whose DNS answers the
# benchmark's prompt domains (dnsmasq) and its slow ones
# (tests/mail/dns/slow_dns.py).
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
zone=$(mktemp)
trap 'rm -f "$zone"' EXIT
"$build"/bench/mail/mail_bench zone > "$zone"
tests/mail/private-dns --zone "$zone" sh -c \
  '"$1"/bench/mail/mail_bench && TOVRELLO_BUILD_DIR="$1" node bench/mail/main_page.mjs' mail-bench "$build"
