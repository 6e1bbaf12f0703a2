#!/bin/sh
# run.sh FUZZER FOUND SEEDS: runs one fuzz target for FUZZ_SECONDS (default
# 20) over the seed folder. New inputs go to FOUND, a crashing input next to
# it, so the seeds in the repository stay as they are.
set -eu
fuzzer=$1 found=$2 seeds=$3
exec "$fuzzer" -max_total_time="${FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$found-" "$found" "$seeds"
