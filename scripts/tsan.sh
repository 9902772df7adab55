#!/usr/bin/env bash
# Builds the audio engine, device, upgrade and bridge tests with
# ThreadSanitizer and runs them; any report fails the run. Suppressions
# (scripts/tsan.supp) cover only reports inside Qt's own, uninstrumented code.
# Uses ccache when it is installed. VELMORA_TSAN_STEP=build or =test does
# only that half.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)
step="${VELMORA_TSAN_STEP:-all}"
dir="${VELMORA_TSAN_BUILD:-build-tsan}"
jobs="${VELMORA_TSAN_JOBS:-$(nproc)}"
tests="${VELMORA_TSAN_TESTS:-test_audio_capture test_audio_driver test_audio_filters test_audio_queue test_audio_router \
tst_hiddevice tst_hotplugmanager tst_linkalarm \
tst_bootrecovery tst_hidparam tst_hidprotocol tst_k7upgrade tst_linkupgrade tst_upgradetask \
test_bridge_audio_engine test_bridge_audio_processing test_bridge_audio_samplerate tst_systembridge}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ "$step" != test ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMORA_TSAN=ON -DVELMORA_BUILD_TESTS=ON "${launcher[@]}" >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$dir" -j"$jobs" --target $tests
fi
built=$(date +%s)
if [ "$step" = build ]; then
  echo "ThreadSanitizer: build $((built - start)) s"
  exit 0
fi
# ignore_noninstrumented_modules: calls into libc made by uninstrumented code
# (Qt allocating, copying and freeing a queued call's event under a futex lock
# ThreadSanitizer cannot see) are not checked as accesses; their locks still count.
# Tests that make a second user or a private mount fork and exec helpers from
# a process with threads; the children only exec.
export TSAN_OPTIONS="die_after_fork=0:halt_on_error=0:exitcode=66:second_deadlock_stack=1:ignore_noninstrumented_modules=1:suppressions=$PWD/scripts/tsan.supp"
regex="^($(echo $tests | tr ' ' '|'))\$"
cd "$dir"
status=0
ctest --output-on-failure -j"$jobs" -R "$regex" "$@" || status=$?
end=$(date +%s)
echo "ThreadSanitizer: build $((built - start)) s, tests $((end - built)) s"
exit "$status"
