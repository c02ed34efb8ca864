#!/bin/sh
# The alerting rules that ship with vdaq-exporter: promtool's check, then the
# unit tests of every rule (series in, alerts and their labels out).
set -eu
rules=${1:?rules file}
tests=${2:?rules test file}
command -v promtool > /dev/null || { echo "FAIL: promtool is missing (scripts/deps.sh installs prometheus)" >&2; exit 1; }
promtool check rules "$rules"
promtool test rules "$tests"
