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
incs=()
for d in Sources/Common Sources/OsLayer/SYSBIOS Sources/LinkOsLayer/SYSBIOS Sources/LinkLayer/ICSS \
         Sources/Zentrel PelMaster Host/Platform/include "$out/expat" "${EC_BUILD_DIR:-build}/generated"; do
    incs+=(-I"$d")
done
mapfile -t srcs < <(find Sources PelMaster -name '*.cpp' | sort)
status=0
for src in "${srcs[@]}"; do
    arm-none-eabi-g++ -mcpu=cortex-a15 -marm -std=c++17 -fno-exceptions -fno-rtti \
        -Wall -Wextra -Werror -fsyntax-only "${incs[@]}" "$src" || { echo "target compile failed: $src"; status=1; }
done
echo "target compile check: ${#srcs[@]} files, $([ $status -eq 0 ] && echo ok || echo FAILED)"
exit $status
