#!/usr/bin/env bash
# Runs the whole suite (scripts/test.sh) as on a small, busy machine: on the
# cores VELMORA_LOAD_CORES (0,1 by default) with one busy loop per core
# beside it, a load of about twice the core count. RUNS times in a row (1 by
# default); stops at the first failure. Arguments after RUNS go to ctest.
# Not part of CI.
#   scripts/test-loaded.sh [RUNS] [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
cores="${VELMORA_LOAD_CORES:-0,1}"
runs="${1:-1}"
shift || true

loops=()
stop_loops() {
  [ ${#loops[@]} -eq 0 ] || kill "${loops[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap stop_loops EXIT

# The suite is built first, unloaded; the runs only test.
taskset -c "$cores" env VELMORA_TEST_STEP=build ./scripts/test.sh

for core in $(taskset -c "$cores" sh -c 'grep Cpus_allowed_list /proc/self/status' | cut -f2 | tr ',' ' '); do
  case "$core" in
    *-*) seq_cores=$(seq "${core%-*}" "${core#*-}") ;;
    *) seq_cores=$core ;;
  esac
  for c in $seq_cores; do
    taskset -c "$c" sh -c 'while :; do :; done' &
    loops+=($!)
  done
done
echo "== ${#loops[@]} busy loops on cores $cores"

for run in $(seq 1 "$runs"); do
  start=$SECONDS
  status=0
  taskset -c "$cores" env VELMORA_TEST_STEP=test ./scripts/test.sh "$@" || status=$?
  echo "== run $run of $runs: $([ "$status" = 0 ] && echo passed || echo "FAILED ($status)") in $((SECONDS - start)) s"
  [ "$status" = 0 ] || exit "$status"
done
