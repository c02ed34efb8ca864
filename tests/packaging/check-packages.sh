#!/bin/sh
# Builds the Debian packages from a build tree, checks them (dependencies,
# RUNPATH, manuals, desktop entries, AppStream, lintian), unpacks them into a
# scratch root and runs the Control Center from there on the simulated driver.
set -eu
build=${1:?build folder}
expected_version=${2:?packed version the program reports}
tmp=${VDAQ_TEST_TMP:-$(mktemp -d)}
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps readelf desktop-file-validate appstreamcli lintian systemd-analyze promtool; do
    command -v "$tool" > /dev/null || fail "$tool is missing (scripts/deps.sh installs it)"
done

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" > "$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log"; fail "cpack"; }
control=$(ls "$tmp"/pkg/vdaqcontrol_*.deb)
sim=$(ls "$tmp"/pkg/vdaq-sim_*.deb)

field() { dpkg-deb -f "$1" "$2"; }
field "$control" Depends | grep -q '^vdaq-driver' || fail "vdaqcontrol does not depend on vdaq-driver"
field "$control" Depends | grep -q 'libqt5widgets5' || fail "vdaqcontrol lacks its Qt dependencies"
field "$control" Depends | grep -q 'libmicrohttpd12' || fail "vdaqcontrol lacks libmicrohttpd (vdaq-exporter)"
for f in Provides Conflicts Replaces; do
    [ "$(field "$sim" $f)" = vdaq-driver ] || fail "vdaq-sim $f: $(field "$sim" $f)"
done

root="$tmp/root"
mkdir -p "$root"
dpkg-deb -x "$control" "$root"
dpkg-deb -x "$sim" "$root"
usr="$root/usr"
lib=$(ls "$usr"/lib/*/vdaq/libvdaq_linux.so 2>/dev/null || ls "$usr"/lib/vdaq/libvdaq_linux.so)
[ -f "$lib" ] || fail "driver library not in a private folder"
runpath=$(readelf -d "$usr/bin/vdaqcontrol" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
case "$runpath" in
    '$ORIGIN/'*) ;;
    *) fail "RUNPATH of vdaqcontrol: '$runpath'" ;;
esac
[ -f "$usr/bin/$(printf '%s' "$runpath" | sed 's|^\$ORIGIN/||')/libvdaq_linux.so" ] ||
    fail "RUNPATH '$runpath' does not lead to the driver library"

programs="vdaqcontrol vdaq-exporter vdaq-simbox vdaq-sfwgen"
[ -x "$usr/bin/LanbayMonitor" ] && programs="$programs LanbayMonitor"
for p in $programs; do
    [ -x "$usr/bin/$p" ] || fail "$p not installed"
    [ -f "$usr/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
    gzip -dc "$usr/share/man/man1/$p.1.gz" | grep -q '^\.SH EXIT STATUS' || fail "manual of $p without exit status"
done

# The exporter's units, system and user, each a socket that starts its service.
for unit in lib/systemd/system/vdaq-exporter.socket lib/systemd/system/vdaq-exporter.service \
    lib/systemd/user/vdaq-exporter.socket lib/systemd/user/vdaq-exporter.service; do
    [ -f "$usr/$unit" ] || fail "$unit not installed"
done
grep -q '^ExecStart=/usr/bin/vdaq-exporter$' "$usr/lib/systemd/system/vdaq-exporter.service" ||
    fail "the system unit does not start /usr/bin/vdaq-exporter"
# Both services hardened: systemd-analyze's exposure (0 to 10) at most 2.0
# for the system unit and 5.0 for the user unit (--threshold counts tenths).
# Socket activation stays: each service needs its socket, which listens.
for scope in system:20 user:50; do
    unit="$usr/lib/systemd/${scope%%:*}/vdaq-exporter.service"
    systemd-analyze security --offline=true --threshold="${scope#*:}" "$unit" > "$tmp/security.txt" 2>&1 ||
        { cat "$tmp/security.txt"; fail "the ${scope%%:*} unit is more exposed than ${scope#*:}/10"; }
    grep -q '^Requires=vdaq-exporter.socket$' "$unit" || fail "the ${scope%%:*} service does not need its socket"
    grep -q '^ListenStream=' "$usr/lib/systemd/${scope%%:*}/vdaq-exporter.socket" ||
        fail "the ${scope%%:*} socket does not listen"
done
# The system unit's result folder: made at installation and boot, written by
# the group vdaq-results, read by the service through that group.
grep -q '^g vdaq-results ' "$usr/lib/sysusers.d/vdaq-exporter.conf" || fail "no group vdaq-results in sysusers.d"
grep -q '^d /var/lib/vdaq-station/vdaqcontrol/results 2770 root vdaq-results ' "$usr/lib/tmpfiles.d/vdaq-exporter.conf" ||
    fail "no result folder in tmpfiles.d"
grep -q '^SupplementaryGroups=vdaq-results$' "$usr/lib/systemd/system/vdaq-exporter.service" ||
    fail "the system service does not read the result folder's group"
dpkg-deb --ctrl-tarfile "$control" | tar -tf - | grep -q 'postinst$' || fail "vdaqcontrol has no postinst"
# The alerting rules in the exporter's share folder.
promtool check rules "$usr/share/vdaq-exporter/vdaq-exporter.rules.yml" > "$tmp/rules.txt" 2>&1 ||
    { cat "$tmp/rules.txt"; fail "the alerting rules do not pass promtool check rules"; }
exporter_runpath=$(readelf -d "$usr/bin/vdaq-exporter" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
[ "$exporter_runpath" = "$runpath" ] || fail "RUNPATH of vdaq-exporter: '$exporter_runpath'"

ls "$usr"/share/applications/*.desktop > /dev/null || fail "no desktop entry"
for d in "$usr"/share/applications/*.desktop; do
    desktop-file-validate "$d" || fail "desktop entry $d"
    icon=$(sed -n 's/^Icon=//p' "$d")
    for s in 16x16 32x32 48x48 256x256; do
        [ -f "$usr/share/icons/hicolor/$s/apps/$icon.png" ] || fail "icon $icon $s"
    done
    [ -f "$usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "icon $icon scalable"
    # Docks group a window with its launcher: the program names this entry
    # as its desktop file (setDesktopFileName, the Wayland app id) and the
    # entry names the window class the program gets on X11 (its file name).
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
    wm_class=$(sed -n 's/^StartupWMClass=//p' "$d")
    [ "$wm_class" = "$exec_name" ] || fail "desktop entry $d: StartupWMClass '$wm_class', window class '$exec_name'"
    grep -qaF "$(basename "$d" .desktop)" "$usr/bin/$exec_name" ||
        fail "$exec_name does not name its desktop entry $(basename "$d")"
done
appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml || fail "AppStream metainfo"
lintian --fail-on error "$control" "$sim" 2>&1 | grep -v 'root privileges' || true
lintian --fail-on error "$control" "$sim" > /dev/null 2>&1 || fail "lintian reports errors"

# Run from the scratch root: the program finds the packaged driver through
# its RUNPATH, with nothing else pointing to a library.
unset VDAQ_DRIVER_LIBRARY LD_LIBRARY_PATH
version=$("$usr/bin/vdaqcontrol" -v | tail -n 1) || true
[ "$version" = "$expected_version" ] || fail "vdaqcontrol -v printed '$version'"
printf '{"cards": [{"type": "0x094451", "serial": 4711, "memoryMB": 64}]}\n' > "$tmp/scenario.json"
status=0
VDAQ_SIM_SCENARIO="$tmp/scenario.json" VDAQ_SIM_LOG="$tmp/driver.log" "$usr/bin/vdaqcontrol" -t:m -n:4711 -w:0 \
    > "$tmp/memtest.log" 2>&1 || status=$?
[ "$status" -eq 1 ] || { cat "$tmp/memtest.log"; fail "memory test ended with $status, not 1"; }
[ -s "$tmp/driver.log" ] || fail "the packaged driver wrote no log"
help=$("$usr/bin/vdaqcontrol" --help) || fail "vdaqcontrol --help"
case "$help" in "Usage: vdaqcontrol"*) ;; *) fail "vdaqcontrol --help printed '$help'" ;; esac
# --version says the packed version's three parts.
expected_text="vdaqcontrol $((expected_version >> 24)).$(((expected_version >> 16) & 255)).$((expected_version & 65535))"
[ "$("$usr/bin/vdaqcontrol" --version)" = "$expected_text" ] ||
    fail "vdaqcontrol --version printed '$("$usr/bin/vdaqcontrol" --version)', not '$expected_text'"
exporter_version=$("$usr/bin/vdaq-exporter" --version) || fail "vdaq-exporter --version"
case "$exporter_version" in
    "vdaq-exporter "*) ;;
    *) fail "vdaq-exporter --version printed '$exporter_version'" ;;
esac
echo "packages: $(basename "$control") $(basename "$sim"): checked and run"
