#!/usr/bin/env bash
# Installs what is missing, builds, runs every test headless, then gives
# each benchmark a short smoke run. Either failing fails the script, once
# both have run: a failing benchmark never hides the test results.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/build.sh
scripts/test_peers.sh
export QT_QPA_PLATFORM=offscreen
cd build
status=0
ctest --output-on-failure -j"$(nproc)" "$@" || status=$?
# A short smoke run of every benchmark; measuring is not CI's job.
smoke=passed
for b in bench/bench_*; do
  if [ -f "$b" ] && [ -x "$b" ]; then
    if ! out=$("$b" --benchmark_min_time=0.01 2>&1); then
      printf '%s\n' "$out" | tail -n 20
      echo "benchmark failed: $b"
      smoke=failed
    fi
  fi
done
echo "benchmarks: smoke run $smoke"
if [ "$smoke" = failed ] && [ "$status" -eq 0 ]; then
  status=1
fi
exit "$status"
