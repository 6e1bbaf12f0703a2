#!/bin/sh
# Runs mail_bench of the build in $1 (default build/) in a private network
# whose DNS answers the benchmark's prompt domains (dnsmasq) and its slow
# ones (tests/mail/dns/slow_dns.py).
set -eu
cd "$(dirname "$0")/../.."
build=${1:-build}
zone=$(mktemp)
trap 'rm -f "$zone"' EXIT
"$build"/bench/mail/mail_bench zone > "$zone"
tests/mail/private-dns --zone "$zone" "$build"/bench/mail/mail_bench
