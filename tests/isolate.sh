#!/usr/bin/env bash
# Runs one test with private XDG and temporary folders, removed afterwards.
set -u
base=$(mktemp -d "${TMPDIR:-/tmp}/velmora-test.XXXXXX")
chmod 700 "$base"
mkdir -m 700 -p "$base/config" "$base/data" "$base/tmp" "$base/home"
# The runtime folder in memory, as a session's is (a tmpfs of the user's):
# the microphones' regions live there, and a disk's writeback stalls them.
runtime=$(mktemp -d /dev/shm/velmora-runtime.XXXXXX 2>/dev/null) || runtime="$base/runtime"
mkdir -m 700 -p "$runtime"
chmod 700 "$runtime"
export XDG_CONFIG_HOME="$base/config" XDG_DATA_HOME="$base/data"
export XDG_RUNTIME_DIR="$runtime" TMPDIR="$base/tmp" HOME="$base/home"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
"$@"
rc=$?
rm -rf "$base" "$runtime"
exit $rc
