#!/usr/bin/env bash
# Compiles every firmware source for the target CPU (Cortex-A15, ARM mode,
# 32-bit) with warnings as errors, against the platform API headers. Nothing
# is linked: this proves the firmware assumes no 64-bit host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out=${EC_BUILD_DIR:-build}/target-check
mkdir -p "$out/expat"
# expat is a dependency of the firmware; its two headers are all the target build needs of the host's include folder.
ln -sf /usr/include/expat.h /usr/include/expat_external.h "$out/expat/"
# The tables the build generates for the application, made here too so the check needs no build.
cmake -DIN=PelMaster/data/etg-vendor-ids.tsv -DOUT="$out/generated/EtgVendorTable.inc" -P PelMaster/GenerateVendorTable.cmake
incs=()
for d in Sources/Common Sources/OsLayer/SYSBIOS Sources/LinkOsLayer/SYSBIOS Sources/LinkLayer/ICSS \
         Sources/Zentrel PelMaster Host/Platform/include "$out/expat" "$out/generated" "${EC_BUILD_DIR:-build}/generated"; do
    incs+=(-I"$d")
done
mapfile -t srcs < <(find Sources PelMaster -name '*.cpp' | sort)
export ARM_FLAGS="-mcpu=cortex-a15 -marm -std=c++17 -fno-exceptions -fno-rtti -Wall -Wextra -Werror -fsyntax-only ${incs[*]}"
# One compiler per core; every failing file is named.
if printf '%s\n' "${srcs[@]}" | xargs -P"$(nproc)" -I{} sh -c 'arm-none-eabi-g++ $ARM_FLAGS "$1" || { echo "target compile failed: $1"; exit 1; }' _ {}; then
    echo "target compile check: ${#srcs[@]} files, ok"
else
    echo "target compile check: ${#srcs[@]} files, FAILED"
    exit 1
fi
