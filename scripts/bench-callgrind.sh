#!/usr/bin/env bash
# Instructions per steady cycle of the cyclic exchange (Bench/CyclicExchange.cpp),
# or of other benchmarks of the same form (EC_BENCH=UserJobs: the four user
# jobs through the master interface; EC_BENCH=CyclicExchangeDc: the exchange
# with the distributed clocks' datagrams; EC_BENCH="CyclicExchange
# CyclicExchangeDc": both, one after the other), under valgrind --tool=callgrind: a fixed
# number of cycles per size, counted only inside the measured cycle, split
# into the master (stack and ICSS driver), the emulated PRU-ICSS, the
# simulated segment, the host platform and the harness. Then the plain run for time and allocations per cycle.
#
#   EC_BENCH       the benchmarks, Bench/<name>.cpp with BM_<name> (default CyclicExchange)
#   EC_BUILD_DIR   build directory with the benchmark (default build/)
#   EC_BENCH_CYCLES steady cycles per size under callgrind (default 200)
#   EC_BENCH_TOP   also list the master's N costliest functions (default 0)
#   EC_BENCH_SIZES slave counts (default "10 100 500")
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${EC_BUILD_DIR:-build}
cycles=${EC_BENCH_CYCLES:-200}
top=${EC_BENCH_TOP:-0}
sizes=${EC_BENCH_SIZES:-10 100 500}
names=${EC_BENCH:-CyclicExchange}
command -v valgrind >/dev/null || { echo "valgrind is not installed" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for name in $names; do
    bench="$build_dir/Bench/bench_$name"
    [ -x "$bench" ] || { echo "no $bench: build first (scripts/build.sh)" >&2; exit 1; }
    echo "== $name"
    for n in $sizes; do
        valgrind --tool=callgrind --callgrind-out-file="$out/cg.$n" --toggle-collect='*SteadyCycle*' \
            "$bench" --benchmark_filter="BM_$name/$n(/|\$)" --ec_cycles="$cycles" >"$out/log.$n" 2>&1 || {
            cat "$out/log.$n" >&2
            exit 1
        }
        # a size the benchmark does not register runs nothing: that is no figure of 0
        if ! grep -Eq "^BM_$name/$n(/| )" "$out/log.$n"; then
            echo "$bench has no size $n" >&2
            exit 1
        fi
        if grep -q "ERROR OCCURRED" "$out/log.$n"; then
            echo "$n slaves: $(grep 'ERROR OCCURRED' "$out/log.$n")"
            continue
        fi
        echo "$n slaves, instructions per steady cycle ($cycles cycles under callgrind):"
        python3 scripts/callgrind-split.py "$out/cg.$n" "$cycles" "$top"
    done

    echo "time and allocations per steady cycle:"
    "$bench" --benchmark_filter="BM_$name/($(echo $sizes | tr ' ' '|'))\$" 2>&1 | grep "BM_$name"
done
