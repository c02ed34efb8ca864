#!/bin/sh
# Starts the simulated LAN boxes of lanbox.json in the background (one
# vdaq-simbox per box, on 127.0.0.2, .3 and .4) and prints their process ids
# on one line, for a later `kill`. Each box logs to vdaq-simbox-<box>.log in
# the temporary folder.
#   start-simboxes.sh [bin folder] [scenario]
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../../build/bin}
scenario=${2:-$here/lanbox.json}
logdir=${TMPDIR:-/tmp}
pids=""
for box in qx2 server qx6; do
    log="$logdir/vdaq-simbox-$box.log"
    "$bin/vdaq-simbox" --scenario "$scenario" --box "$box" >"$log" 2>&1 &
    pid=$!
    # Wait until the box listens (or gives up), at most 5 s.
    n=0
    while [ $n -lt 50 ] && ! grep -q " ready: " "$log" 2>/dev/null && kill -0 $pid 2>/dev/null; do
        sleep 0.1
        n=$((n + 1))
    done
    if grep -q " ready: " "$log" 2>/dev/null; then
        pids="$pids $pid"
    else
        echo "start-simboxes: box $box did not start, see $log:" >&2
        cat "$log" >&2
        kill $pid 2>/dev/null
    fi
done
echo $pids
