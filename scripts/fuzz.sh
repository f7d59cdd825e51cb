#!/usr/bin/env bash
# Fuzzes with libFuzzer under AddressSanitizer, each target for a fixed time
# (EC_FUZZ_SECONDS, default 60): the ENI reader, seeded with our fixture ENIs
# and the embedded ENI, and frame reception, seeded with the genuine replies
# that its harness writes. Fails when a fuzzer finds a crash, a leak, a hang
# or an unbalanced memory booking; the input that did it is left in
# <build dir>/fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${EC_FUZZ_SECONDS:-60}
build_dir=${EC_FUZZ_BUILD_DIR:-build-fuzz}
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

bash scripts/setup.sh
if ! command -v clang++ >/dev/null 2>&1; then
    echo "Installing: clang"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq clang >/dev/null
fi
# Newer Debian releases ship the sanitizer and fuzzer runtimes separately.
probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/p.cpp"
if ! clang++ -fsanitize=fuzzer,address "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
    ver=$(clang++ --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -1)
    echo "Installing: libclang-rt-$ver-dev"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "libclang-rt-$ver-dev" >/dev/null
fi
rm -rf "$probe"

# Everything is built with coverage and ASan so the fuzzer sees into the reader; line tables name the place of a
# crash (a debugging session rebuilds with -g).
flags="-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer -O1"
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target fuzz_EniReader fuzz_FrameReception

# A fresh corpus from the seeds; the dictionary holds every tag the reader knows.
work="$build_dir/fuzz"
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp Tests/Config/eni/*.xml Tests/Config/eni/bad/*.xml eni/MasterENI.xml "$work/corpus/"
grep -o '"[A-Za-z0-9]*"' Sources/Zentrel/EcConfigCatalogue.h | sort -u |
    sed 's/"\(.*\)"/"<\1>"\n"<\/\1>"/' > "$work/eni.dict"

"$build_dir/Tests/Fuzz/fuzz_EniReader" "$work/corpus" -dict="$work/eni.dict" \
    -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/"

# Frame reception: the harness writes its seed frames into the fresh corpus.
mkdir -p "$work/frames"
EC_FUZZ_SEED_DIR="$work/frames" "$build_dir/Tests/Fuzz/fuzz_FrameReception" "$work/frames" \
    -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/"
