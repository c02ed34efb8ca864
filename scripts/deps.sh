#!/bin/sh
# Installs the Debian 12 packages the project needs to build, test and run.
set -e
PACKAGES="build-essential cmake ninja-build pkg-config qtbase5-dev qtbase5-dev-tools \
libbenchmark-dev liburing-dev libkf5archive-dev dbus-daemon xvfb xauth x11-utils fonts-dejavu-core \
dpkg-dev file appstream desktop-file-utils lintian clang-format python3-jsonschema \
libmicrohttpd-dev prometheus at-spi2-core python3-pyatspi python3-gi"
missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "Installing:$missing"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
