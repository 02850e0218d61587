#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
scripts/test_peers.sh
export QT_QPA_PLATFORM=offscreen
cd build
# A short smoke run of every benchmark; measuring is not CI's job.
for b in bench/bench_*; do
  if [ -f "$b" ] && [ -x "$b" ]; then
    "$b" --benchmark_min_time=0.01 >/dev/null 2>&1 || { echo "benchmark failed: $b"; exit 1; }
  fi
done
echo "benchmarks: smoke run passed"
ctest --output-on-failure -j"$(nproc)" "$@"
