#!/usr/bin/env bash
# Builds and runs the firmware on the host against the simulated segment.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh --target pelmaster
exec "${EC_BUILD_DIR:-build}/PelMaster/pelmaster" "$@"
