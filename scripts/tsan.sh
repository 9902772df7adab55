#!/usr/bin/env bash
# Builds the engine, device, upgrade and bridge tests with ThreadSanitizer and
# runs them. Suppressions (scripts/tsan.supp) cover only reports inside Qt's
# own, uninstrumented code.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VELMORA_TSAN_BUILD:-build-tsan}"
jobs="${VELMORA_TSAN_JOBS:-$(nproc)}"
tests="${VELMORA_TSAN_TESTS:-tst_razi_arena tst_razi_codec tst_razi_response tst_razi_route tst_razi_modules \
tst_hiddevice tst_hotplugmanager \
tst_bootrecovery tst_hidparam tst_hidprotocol tst_k7upgrade tst_linkupgrade tst_upgradetask \
tst_biquadfilter tst_capture tst_driverinterface tst_router tst_serialqueue \
tst_bridgeaudio_engine tst_bridgeaudio_processing tst_bridgeaudio_samplerate tst_systembridge}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BUILD_TESTS=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$dir" -j"$jobs" --target $tests
export TSAN_OPTIONS="halt_on_error=0:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan.supp"
regex="^($(echo $tests | tr ' ' '|'))\$"
cd "$dir"
ctest --output-on-failure -j"$jobs" -R "$regex" "$@"
