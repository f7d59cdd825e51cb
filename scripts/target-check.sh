#!/usr/bin/env bash
# Compiles every firmware source for the target CPU (Cortex-A15, ARM mode,
# 32-bit) to an object, optimised as for the board, with warnings as errors,
# against the platform API headers. Nothing is linked: this proves the
# firmware assumes no 64-bit host. Code is generated, so an operation the CPU
# cannot do inline shows as a call into the runtime library: an object that
# needs an __atomic_* or __sync_* helper fails the check, since the board's
# runtime has no lock-free ones. The A15 does 64-bit atomics inline (ldrexd,
# strexd); an atomic record larger than 8 bytes needs a helper.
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
# Objects of sources that are gone must not be checked: the folder holds this run's only.
export OBJ_DIR="$out/obj"
rm -rf "$OBJ_DIR"
export ARM_CXX=arm-none-eabi-g++
# Through ccache where it is installed: the paths given are relative to the checkout, so any checkout reuses them.
if command -v ccache >/dev/null; then
    export CCACHE_BASEDIR="$PWD"
    ARM_CXX="ccache $ARM_CXX"
fi
export ARM_FLAGS="-mcpu=cortex-a15 -marm -O2 -std=c++17 -fno-exceptions -fno-rtti -Wall -Wextra -Werror ${incs[*]}"
# One compiler per core; every failing file is named.
if ! printf '%s\n' "${srcs[@]}" | xargs -P"$(nproc)" -I{} sh -c \
    'o="$OBJ_DIR/$1.o"; mkdir -p "${o%/*}" && $ARM_CXX $ARM_FLAGS -c "$1" -o "$o" || { echo "target compile failed: $1"; exit 1; }' _ {}; then
    echo "target compile check: ${#srcs[@]} files, FAILED"
    exit 1
fi
objs=("${srcs[@]/#/$OBJ_DIR/}")
objs=("${objs[@]/%/.o}")
# nm -A: "object: U symbol" for each symbol an object needs from elsewhere.
helpers=$(arm-none-eabi-nm -A -u "${objs[@]}" | grep -E '[[:space:]]U[[:space:]]+__(atomic|sync)_' || true)
if [ -n "$helpers" ]; then
    echo "$helpers" | sed -e "s|^$OBJ_DIR/||" -e 's|\.o:[[:space:]]*U[[:space:]]*| needs |'
    echo "target compile check: ${#srcs[@]} files, FAILED: atomic operations the Cortex-A15 cannot do inline"
    exit 1
fi
echo "target compile check: ${#srcs[@]} files compiled, no atomic library helper needed, ok"
