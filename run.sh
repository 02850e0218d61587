#!/usr/bin/env bash
# Installs what is missing, builds, and starts Tarnwick.
# Without a display, run it as: xvfb-run ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
extra=()
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && extra=(xvfb xauth)
scripts/deps.sh "${extra[@]}"
# The program alone: tests and benchmarks are built by ./test.sh.
scripts/build.sh tarnwick
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting under xvfb-run."
  exec xvfb-run -a build/tarnwick "$@"
fi
exec build/tarnwick "$@"
