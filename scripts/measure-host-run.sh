#!/usr/bin/env bash
# Measures the host run: the firmware in OP at a 1 ms cycle for 60 s (or
# EC_MEASURE_SECONDS) on the in-process segment, and reports for the time the
# bus is in OP (the start-up's EEPROM reads and output left out) the lost frames,
# the "Missing cyclic" messages, the cycle time (the pace of the timer that
# starts each cycle: min/avg/max/99.9th percentile; and the firmware's own
# measurement), how late each cycle's first frame leaves after the timer call
# (its spread is what a bus that follows the master's cycle sees), the voluntary context switches per cycle and the CPU time,
# and beside them the machine's own timer latency under the same load.
#   --busy               keeps every other core busy with a loop meanwhile
#   --timer-spin USEC    the run's timer spins that margin before each call
#                        (default: pelmaster's); timer-latency spins the same
#   --all-cpus           the run's threads on every CPU, not on one beside an
#                        idle loop; timer-latency runs the same way
# The run's whole output stays in ${EC_BUILD_DIR:-build}/measure-host-run.log.
set -euo pipefail
cd "$(dirname "$0")/.."
usage() {
    echo "usage: $0 [--busy] [--timer-spin USEC] [--all-cpus]" >&2
    exit 2
}
busy=0
spin=
cpus=()
while [[ $# -ne 0 ]]; do
    case "$1" in
    --busy) busy=1; shift ;;
    --timer-spin) [[ $# -ge 2 ]] || usage; spin=$2; shift 2 ;;
    --all-cpus) cpus=(--all-cpus); shift ;;
    *) usage ;;
    esac
done
seconds=${EC_MEASURE_SECONDS:-60}
build_dir=${EC_BUILD_DIR:-build}
bash scripts/build.sh --target pelmaster --target timer-latency >/dev/null
if [[ -z "$spin" ]]; then
    spin=$("$build_dir/PelMaster/pelmaster" --help | sed -n 's/.*(0\.\.999, default \([0-9]*\)).*/\1/p')
fi
log="$build_dir/measure-host-run.log"
load=$(cut -d' ' -f1-3 /proc/loadavg)

loops=()
stop_loops() {
    for pid in "${loops[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap stop_loops EXIT
if [[ $busy -eq 1 ]]; then
    for ((i = 1; i < $(nproc); i++)); do
        (while :; do :; done) &
        loops+=("$!")
    done
fi

"$build_dir/PelMaster/pelmaster" --stats --timer-spin "$spin" "${cpus[@]}" -- -auxclk 1000 -v 2 -t $((seconds * 1000)) -perf -icss 4 1 m am572x-idk \
    >"$log" 2>&1 || { echo "the run failed, see $log" >&2; exit 1; }
# the machine's own wake-up latency under the same load, for comparison: after
# the run, since both would take the same CPU
"$build_dir/Host/timer-latency" "$seconds" --spin "$spin" "${cpus[@]}" >"$build_dir/timer-latency.log" 2>&1 || true
stop_loops

# the console's lines carry carriage returns
sed -i 's/\r//g' "$log"
grep -q "Master state changed from <SAFEOP> to <OP>" "$log" || { echo "OP not reached, see $log" >&2; exit 1; }
missing=$(grep -c "Missing cyclic command response" "$log" || true)
frame_loss=$(grep -ci "frame loss\|FRAMELOSS" "$log" || true)
fw_cycle=$(grep "PerfMsmt 'Cycle Time" "$log" | tail -1 | sed 's/.*\[usec\]: *//')
stats=$(grep "^host stats:" "$log")
grep -q "^host stats: measured from the bus in OP" "$log" || { echo "the bus was not seen in OP, see $log" >&2; exit 1; }
timer=$(sed -n 's/.*interval min\/avg\/max\/p99.9 \[usec\]: \([^,]*\),.*/\1/p' <<<"$stats")
first_frame=$(sed -n 's/.*first frame of a cycle after its timer call \[usec\] p50\/p99\/p99.9\/max: \(.*\)$/\1/p' <<<"$stats")
calls=$(sed -n 's/.*timer calls \([0-9]*\),.*/\1/p' <<<"$stats")
missed=$(sed -n 's/.*missed periods \([0-9]*\).*/\1/p' <<<"$stats")
overflows=$(sed -n 's/.*receive queue overflows \([0-9]*\),.*/\1/p' <<<"$stats")
switches=$(sed -n 's/.*(\([0-9.]*\) per timer call).*/\1/p' <<<"$stats")
cpu=$(sed -n 's/.*CPU time \(.*\)$/\1/p' <<<"$stats")
where=$(sed -n 's/^host stats: firmware on \(.*\)$/\1/p' <<<"$stats")

echo "host run in OP, ${seconds} s at 1 ms, timer spin ${spin} usec$([[ $busy -eq 1 ]] && echo ", every other core busy"), load average $load before"
echo "  firmware on                    $where"
echo "  cycles (timer calls)           $calls, missed periods $missed"
echo "  lost frames                    $overflows receive queue overflows, $frame_loss frame loss messages"
echo "  \"Missing cyclic\" messages      $missing"
echo "  cycle time min/avg/max/p99.9   $timer usec (firmware: ${fw_cycle:-not shown} min/avg/max)"
echo "  first frame after the timer    $first_frame usec (p50/p99/p99.9/max)"
echo "  voluntary context switches     $switches per cycle"
echo "  CPU time                       $cpu"
echo "  the machine alone: $(cat "$build_dir/timer-latency.log")"
