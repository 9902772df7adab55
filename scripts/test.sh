#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them all with ctest (arguments go to
# ctest). VELMORA_TEST_STEP=build or =test does only that half.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VELMORA_TEST_BUILD:-build-test}"
step="${VELMORA_TEST_STEP:-all}"
if [ "$step" != test ]; then
  ./scripts/install-deps.sh
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_SANITIZE=ON -DVELMORA_BUILD_TESTS=ON
  cmake --build "$dir" -j"$(nproc)"
fi
[ "$step" != build ] || exit 0
cd "$dir"
ctest --output-on-failure -j"$(nproc)" "$@"
