#!/bin/sh
# Builds the project and runs the whole test suite twice: once as shipped and
# once with AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
jobs=$(nproc)

echo "== Format"
"$top/scripts/check-format.sh"

echo "== Build and test"
"$top/scripts/build.sh" "$top/build"
ctest --test-dir "$top/build" -j"$jobs" --output-on-failure --timeout 900

echo "== Build and test with AddressSanitizer and UndefinedBehaviorSanitizer"
"$top/scripts/build.sh" "$top/build-asan" -DVDAQ_SANITIZE=ON -DVDAQ_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build-asan" -j"$jobs" --output-on-failure --timeout 1800
