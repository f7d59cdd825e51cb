#!/usr/bin/env bash
# Configures and builds into $EC_BUILD_DIR (default build/); EC_SANITIZE=ON
# builds with AddressSanitizer and UndefinedBehaviorSanitizer, EC_SANITIZE=thread
# with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build_dir=${EC_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=${EC_BUILD_TYPE:-RelWithDebInfo} \
      -DEC_SANITIZE=${EC_SANITIZE:-OFF} >/dev/null
cmake --build "$build_dir" -j"$(nproc)" "$@"
