#!/usr/bin/env bash
# Builds and runs the firmware on the host against the simulated segment.
# The build's output goes to a file, so that the run's own lines are what the
# caller sees; it is shown when the build fails.
# The program runs where the caller stands, so that its file names (-f FILE,
# --pcap FILE) mean what they mean there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${EC_BUILD_DIR:-build}
[[ $build_dir == /* ]] || build_dir="$root/$build_dir"
bash "$root/scripts/setup.sh"
mkdir -p "$build_dir"
log="$build_dir/run-build.log"
echo "run.sh: building pelmaster (its output: $log)"
if ! (cd "$root" && EC_BUILD_DIR="$build_dir" bash scripts/build.sh --target pelmaster) >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "run.sh: the build failed; its whole output is in $log" >&2
    exit 1
fi
exec "$build_dir/PelMaster/pelmaster" "$@"
