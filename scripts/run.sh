#!/usr/bin/env bash
# Builds and runs the firmware on the host against the simulated segment.
# The program runs where the caller stands, so that its file names (-f FILE,
# --pcap FILE) mean what they mean there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(cd "$root" && bash scripts/build.sh --target pelmaster)
build_dir=${EC_BUILD_DIR:-build}
[[ $build_dir == /* ]] || build_dir="$root/$build_dir"
exec "$build_dir/PelMaster/pelmaster" "$@"
