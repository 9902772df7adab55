#!/usr/bin/env bash
# Runs one test with private XDG and temporary folders, removed afterwards.
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX")
chmod 700 "$base"
mkdir -m 700 -p "$base/config" "$base/data" "$base/runtime" "$base/tmp" "$base/home"
export XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data"
export XDG_RUNTIME_DIR="$base/runtime" TMPDIR="$base/tmp" HOME="$base/home"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$@"
rc=$?
rm -rf "$base"
exit $rc
