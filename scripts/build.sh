#!/bin/sh
# Configures and builds into the given folder (default: build) with extra cmake options.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build}
[ $# -gt 0 ] && shift
cmake -S "$top" -B "$dir" -G Ninja "$@" > "$dir.cmake.log" 2>&1 || { cat "$dir.cmake.log"; exit 1; }
ninja -C "$dir" -j"$(nproc)"
