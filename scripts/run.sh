#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it, with the
# virtual audio driver when it is not running yet.
# Extra arguments go to the application. VELMORA_TARGET=velmora-sim starts the
# build with a simulated microphone instead of real USB devices.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMORA_BUILD_TESTS=OFF
target="${VELMORA_TARGET:-velmora}"
cmake --build build --target "$target" velmora-driver -j"$(nproc)"
# The virtual driver: its user service when installed, else the built program.
driver=./build/platform/audio/driver/velmora-driver
if ! "$driver" --check 2>/dev/null; then
  if systemctl --user cat velmora-driver.service >/dev/null 2>&1; then
    systemctl --user start velmora-driver.service || true
  fi
  for _ in 1 2 3 4 5 6 7 8 9 10; do "$driver" --check 2>/dev/null && break; sleep 0.2; done
  if ! "$driver" --check 2>/dev/null; then
    setsid "$driver" >build/velmora-driver.log 2>&1 </dev/null &
  fi
fi
exec "./build/app/$target" "$@"
