#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. The
# application starts the virtual driver (its user service when installed,
# else build/app/velmora-driver) when it is not running.
# Extra arguments go to the application. VELMORA_TARGET=velmora-sim starts the
# build with a simulated microphone instead of real USB devices.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF
target="${VELMORA_TARGET:-velmora}"
cmake --build build --target "$target" velmora-driver -j"$(nproc)"
exec "./build/app/$target" "$@"
