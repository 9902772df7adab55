#!/usr/bin/env bash
# Runs every fuzz target from its corpus for an equal share of a fixed budget
# (VELMORA_FUZZ_BUDGET seconds, 480 by default). Fails on the first target
# that finds a crash, leak, time-out or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
budget="${VELMORA_FUZZ_BUDGET:-480}"
targets=$(./scripts/fuzz.sh --list)
count=$(echo $targets | wc -w)
share=$(( budget / count ))
[ "$share" -ge 10 ] || share=10
for t in $targets; do
  echo "== fuzz $t for ${share}s"
  ./scripts/fuzz.sh "$t" "$share"
done
