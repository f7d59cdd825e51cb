#!/usr/bin/env bash
# Builds and runs the whole test suite: every test in parallel, then the runs
# of whole programs in real time (label "realtime") alone, each given up to
# three tries, since only they depend on how the host schedules its processes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
build_dir=${EC_BUILD_DIR:-build}
cd "$build_dir"
ctest --output-on-failure -j"$(nproc)" -LE realtime "$@"
ctest --output-on-failure -L realtime --repeat until-pass:3 "$@"
