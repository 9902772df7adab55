#!/usr/bin/env bash
# The link stack's fuzz target (kept for habit): scripts/fuzz.sh razi.
set -euo pipefail
cd "$(dirname "$0")/.."
exec ./scripts/fuzz.sh razi "${RAZI_FUZZ_SECONDS:-60}"
