#!/bin/sh
# The programs as a screen reader meets them: a virtual screen (Xvfb), a
# session bus and the accessibility bus of at-spi2-core, whose address the
# screen's root property AT_SPI_BUS names before a program starts (Qt 5.15
# looks there). Then a11y_walk.py visits every window through AT-SPI.
# Runs inside tests/run-isolated.sh (own HOME, XDG folders and TMPDIR).
set -u
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/a11y.XXXXXX") || exit 1
export A11Y_SCREEN="${A11Y_SCREEN:-1280x800}"
# A loopback address of this test alone: nobody answers there.
export A11Y_MONITOR_ADDRESS=127.0.0.190

for tool in Xvfb xprop dbus-daemon dbus-send /usr/libexec/at-spi-bus-launcher; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (scripts/deps.sh installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null ||
    { echo "python3-pyatspi is missing (scripts/deps.sh installs it)"; exit 1; }

pids=""
stop() {
    for pid in $pids; do kill "$pid" 2>/dev/null; done
    for pid in $pids; do wait "$pid" 2>/dev/null; done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 2' INT TERM
# Waits until file $1 has content (at most 20 s).
wait_file() {
    n=0
    while [ ! -s "$1" ] && [ $n -lt 200 ]; do sleep 0.1; n=$((n + 1)); done
    [ -s "$1" ]
}

# The screen: a free display number of its own; -noreset keeps the root
# property when the last client leaves.
Xvfb -displayfd 3 -screen 0 "${A11Y_SCREEN}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids="$!"
wait_file "$work/display" || { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(cat "$work/display")"

dbus-daemon --session --nofork --print-address=4 4>"$work/bus" 2>"$work/dbus.log" &
pids="$! $pids"
wait_file "$work/bus" || { echo "the session bus did not start"; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

/usr/libexec/at-spi-bus-launcher --launch-immediately 2>"$work/launcher.log" &
pids="$! $pids"
n=0
address=""
while [ -z "$address" ] && [ $n -lt 100 ]; do
    address=$(dbus-send --session --dest=org.a11y.Bus --print-reply=literal /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null | tr -d ' ')
    [ -n "$address" ] || sleep 0.2
    n=$((n + 1))
done
[ -n "$address" ] || { echo "the accessibility bus did not start:"; cat "$work/launcher.log"; exit 1; }
xprop -root -f AT_SPI_BUS 8s -set AT_SPI_BUS "$address" || exit 1

# The programs: on the screen, on the accessibility bus, on the simulated
# driver with one card of this test.
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
cat >"$work/scenario.json" <<'JSON'
{
  "driver": {"version": "7.2.24000", "type": 7, "contMemSize": 64, "memoryUsage": 1000},
  "cards": [
    {"type": "0x094451", "serial": 9301, "transferRate": 3400, "transferLatencyUs": 8, "memoryMB": 64, "features": "0x1"}
  ]
}
JSON
export VDAQ_SIM_SCENARIO="$work/scenario.json" VDAQ_SIM_LOG="$work/driver.log"
# A firmware folder is known (and empty): Switch Firmware shows its table
# instead of asking for a folder in a file dialog.
mkdir -p "$work/firmware" "${XDG_CONFIG_HOME:-$HOME/.config}/Veltrona GmbH"
printf '[General]\nFirmwarePath=%s\n' "$work/firmware" >"${XDG_CONFIG_HOME:-$HOME/.config}/Veltrona GmbH/VdaqControl.conf"
# The version check asks a port where nobody listens: its error comes at once.
export VDAQ_DOWNLOAD_SERVER="http://$A11Y_MONITOR_ADDRESS:9"
/usr/bin/python3 "$here/a11y_walk.py"
rc=$?
exit $rc
