#!/usr/bin/env bash
# Builds every fuzz target, then runs each from its corpus for an equal share
# of a budget of core seconds (VELMORA_FUZZ_BUDGET, 480 by default), as many
# targets at a time as there are cores (VELMORA_FUZZ_JOBS): every target gets
# the same fuzzing on any machine, and the run takes less time on more cores.
# Fails when a target finds a crash, leak, time-out or sanitizer report.
#   scripts/fuzz-ci.sh            builds and runs
#   scripts/fuzz-ci.sh --build    builds only
#   scripts/fuzz-ci.sh --run      runs the targets built before
set -euo pipefail
cd "$(dirname "$0")/.."
step="${1:-all}"
budget="${VELMORA_FUZZ_BUDGET:-480}"
jobs="${VELMORA_FUZZ_JOBS:-$(nproc)}"
targets=$(./scripts/fuzz.sh --list)
count=$(echo $targets | wc -w)
share=$(( budget / count ))
[ "$share" -ge 10 ] || share=10
logs="${VELMORA_FUZZ_DIR:-build-fuzz}/logs"
mkdir -p "$logs"

if [ "$step" != --run ]; then
  # shellcheck disable=SC2086
  printf '%s\n' $targets | xargs -P "$jobs" -I{} ./scripts/fuzz.sh --build {}
fi
[ "$step" != --build ] || exit 0

# One target: its log is printed whole once it ends.
run_one() {
  local t=$1 status=0
  VELMORA_FUZZ_REUSE=1 ./scripts/fuzz.sh "$t" "$share" >"$logs/$t.log" 2>&1 || status=$?
  { echo "== fuzz $t for ${share}s: $([ "$status" = 0 ] && echo passed || echo "FAILED ($status)")"
    if [ "$status" = 0 ]; then tail -n 15 "$logs/$t.log"; else cat "$logs/$t.log"; fi; } | flock "$logs" cat
  return "$status"
}
export -f run_one
export share logs
# shellcheck disable=SC2086
printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run_one "$1"' _ {}
