#!/bin/sh
# Fails when a room includes a room above it or a function room includes
# another. Arrows run one way:
#   control/app -> firmware, diagnostics, mapping, demo, support
#   -> control/jobs -> control/core -> control/driver -> common
# monitor/ stands beside control on common/; exporter/ (vdaq-exporter)
# builds on control/core, control/driver and common/, and no room includes
# it; sim/ is reached only as a loaded library, never by include.
top=${1:?source folder}
status=0
check() {
    room=$1
    allowed=$2
    [ -d "$top/$room" ] || return 0
    grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(control|monitor|common|sim|exporter)/' "$top/$room" \
        --include='*.h' --include='*.cpp' --include='*.c' |
    while IFS= read -r line; do
        target=$(printf '%s\n' "$line" | sed -E 's/.*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/')
        ok=0
        for a in $allowed; do
            case "$target" in "$a" | "$a"/*) ok=1 ;; esac
        done
        if [ $ok -eq 0 ]; then
            echo "wrong-way include: $line"
            echo x
        fi
    done
}
functions="control/firmware control/diagnostics control/mapping control/demo control/support"
# Includes between function rooms that stand for a reason; the README's
# "Where things are" names each with its reason. Form: room:target (a file, or a folder and all it holds).
crossings="control/support:control/firmware/format"
out=$(
    check common "common"
    check control/driver "control/driver common"
    check control/core "control/core control/driver common"
    check control/jobs "control/jobs control/core control/driver common"
    for room in $functions; do
        extra=""
        for c in $crossings; do
            case "$c" in "$room":*) extra="$extra ${c#*:}" ;; esac
        done
        check "$room" "$room control/jobs control/core control/driver common$extra"
    done
    check control/app "control common"
    check monitor "monitor common"
    check exporter "exporter control/core control/driver common"
)
# The firmware readers are compiled once, by control/'s own build; a tool,
# test or fuzz target links vdaq_firmware_format instead of compiling a
# second copy.
copies=$(grep -rnE '(control/firmware/|\$\{VDAQ_FW_DIR\}/)([A-Za-z_]+/)*[A-Za-z_]+\.cpp' "$top" --include=CMakeLists.txt --include='*.cmake' |
    grep -v "^$top/control/" | grep -v "^$top/build")
if [ -n "$copies" ]; then
    printf 'firmware source compiled again outside control/: %s\n' "$copies"
    status=1
fi
if printf '%s\n' "$out" | grep -q '^x$'; then
    printf '%s\n' "$out" | grep -v '^x$'
    status=1
fi
exit $status
