#!/usr/bin/env bash
# Instructions of the configuration generation itself (Bench/ConfigGen.cpp):
# the configuration built from the scanned bus, loaded and applied
# (CZentrel::ConfigGenerate, CQuorInterface::ConfigLoad and ConfigApply on the
# configuring thread), counted under valgrind --tool=callgrind only inside
# those calls: the scan and its EEPROM reads are not in it. Per size the
# total and each call's share; then the plain run for bus cycles and CPU time.
#
#   EC_BUILD_DIR   build directory with the benchmark (default build/)
#   EC_BENCH_SIZES slave counts (default "10 100")
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${EC_BUILD_DIR:-build}
sizes=${EC_BENCH_SIZES:-10 100}
bench="$build_dir/Bench/bench_ConfigGen"
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
[ -x "$bench" ] || { echo "no $bench: build first (scripts/build.sh)" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
calls=('CZentrel::ConfigGenerate(' 'CQuorInterface::ConfigLoad(' 'CQuorInterface::ConfigApply(')

for n in $sizes; do
    toggles=()
    for c in "${calls[@]}"; do
        toggles+=("--toggle-collect=${c}*")
    done
    valgrind --tool=callgrind --callgrind-out-file="$out/cg.$n" "${toggles[@]}" \
        "$bench" --benchmark_filter="ConfigGen/$n/" >"$out/log.$n" 2>&1 || {
        cat "$out/log.$n" >&2
        exit 1
    }
    if ! grep -Eq "^ConfigGen/$n/" "$out/log.$n" || grep -q "ERROR OCCURRED" "$out/log.$n"; then
        echo "$n slaves: no figure" >&2
        grep -E "^ConfigGen/$n/|ERROR" "$out/log.$n" >&2 || true
        exit 1
    fi
    callgrind_annotate --inclusive=yes "$out/cg.$n" >"$out/ann.$n" 2>/dev/null
    total=$(awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }' "$out/ann.$n")
    echo "$n slaves: $total instructions in the generation itself"
    for c in "${calls[@]}"; do
        line=$(grep -F "$c" "$out/ann.$n" | head -n 1 || true)
        echo "    ${c%(}: $(echo "$line" | awk '{ gsub(",", "", $1); print $1 }')"
    done
done

echo "bus cycles and CPU time:"
"$bench" --benchmark_filter="ConfigGen/($(echo $sizes | tr ' ' '|'))/" 2>&1 | grep "^ConfigGen"
