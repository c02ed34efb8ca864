#!/bin/sh
# Installs what is missing, builds, and starts the Control Center on the
# simulated driver with the sample scenario and simulated LAN boxes.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/deps.sh"
"$top/scripts/build.sh" "$top/build"
bin="$top/build/bin"

export VDAQ_SIM_SCENARIO="${VDAQ_SIM_SCENARIO:-$top/sim/scenarios/demo.json}"
boxes=""
if [ -x "$top/sim/scenarios/start-simboxes.sh" ]; then
    boxes=$("$top/sim/scenarios/start-simboxes.sh" "$bin")
fi
stop_boxes() { [ -n "$boxes" ] && kill $boxes 2>/dev/null || true; }
trap stop_boxes EXIT INT TERM

if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
    echo "No display found: running the Control Center under Xvfb (a virtual display)."
    echo "Close it with Ctrl+C."
    xvfb-run -a -s "-screen 0 1280x800x24" "$bin/vdaqcontrol" "$@"
else
    "$bin/vdaqcontrol" "$@"
fi
