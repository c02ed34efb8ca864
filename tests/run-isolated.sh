#!/bin/sh
# Runs one test with its own settings folders and trace file, headless.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vdaqtest.XXXXXX") || exit 1
mkdir -p "$tmp/config" "$tmp/runtime" "$tmp/tmp" "$tmp/sys" "$tmp/cache"
chmod 700 "$tmp/runtime"
export XDG_CONFIG_HOME="$tmp/config"
# Downloads and unpacked packages live in the user's private cache folder.
export XDG_CACHE_HOME="$tmp/cache"
export XDG_RUNTIME_DIR="$tmp/runtime"
export VDAQ_TRACE_FILE="$tmp/vdaqdrv_debug.txt"
export VDAQ_TEST_TMP="$tmp/tmp"
# The simulated driver writes its log into the temporary folder: each test
# has its own, so parallel tests never share a driver log.
export TMPDIR="$tmp/sys"
export QT_QPA_PLATFORM="${VDAQ_TEST_PLATFORM:-offscreen}"
export HOME="$tmp"
unset VDAQ_SIM_SCENARIO VDAQ_DRIVER_LIBRARY VDAQ_LOG_LEVEL
"$@"
rc=$?
rm -rf "$tmp"
exit $rc
