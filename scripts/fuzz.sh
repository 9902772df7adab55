#!/usr/bin/env bash
# Builds one fuzz target with clang and libFuzzer (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it for SECONDS from its corpus: new
# inputs go to build-fuzz/TARGET/corpus, the seeds kept in the repository are
# read as well. Fails on any crash, leak, time-out or sanitizer report.
#   scripts/fuzz.sh TARGET SECONDS [libFuzzer options...]
#   scripts/fuzz.sh --build TARGET   (builds it only)
#   scripts/fuzz.sh --list
set -euo pipefail
cd "$(dirname "$0")/.."
targets="settings http_answer link_upgrade boot_answer hid_report shm_ring routing razi"
if [ "${1:-}" = "--list" ]; then
  echo $targets
  exit 0
fi
build_only=0
if [ "${1:-}" = "--build" ]; then
  build_only=1
  set -- "${2:?usage: scripts/fuzz.sh --build TARGET}" 0
fi
target="${1:?usage: scripts/fuzz.sh TARGET SECONDS}"
seconds="${2:?usage: scripts/fuzz.sh TARGET SECONDS}"
shift 2
dir="${VELMORA_FUZZ_DIR:-build-fuzz}/$target"
CXX="${VELMORA_FUZZ_CXX:-clang++}"

qt="$(pkg-config --cflags --libs Qt6Core) -fPIC"
ring="platform/audio/ShmRingReader.cpp platform/audio/WriterClock.cpp platform/audio/BacklogControl.cpp platform/audio/SincResampler.cpp platform/audio/RegionFolder.cpp"
razi="-DRAZI_EMA_USE_MALLOC -Ilib/razi/CFDLink -Ilib/razi/CFDLink/module lib/razi/CFDLink/*.cpp lib/razi/CFDLink/module/*.cpp"
case "$target" in
  settings)     src="tests/services/fuzz/settings_fuzz.cpp services/SettingsFormat.cpp platform/files/PrivateFiles.cpp -Iservices -Iplatform/files $qt"
                seeds=tests/services/fuzz/corpus/settings; max=4096 ;;
  http_answer)  src="tests/services/fuzz/http_answer_fuzz.cpp services/HttpAnswer.cpp -Iservices $qt"
                seeds=tests/services/fuzz/corpus/http_answer; max=16384 ;;
  link_upgrade) src="tests/upgrade/fuzz/link_upgrade_fuzz.cpp upgrade/LinkUpgradeProtocol.cpp upgrade/FirmwareFile.cpp -Iupgrade $qt"
                seeds=tests/upgrade/fuzz/corpus/link_upgrade; max=2048 ;;
  boot_answer)  src="tests/upgrade/fuzz/boot_answer_fuzz.cpp upgrade/BootAnswer.cpp -Iupgrade $qt"
                seeds=tests/upgrade/fuzz/corpus/boot_answer; max=8192 ;;
  hid_report)   src="tests/device/fuzz/hid_report_fuzz.cpp -Idevice $razi $qt"
                seeds=tests/device/fuzz/corpus/hid_report; max=4096 ;;
  shm_ring)     src="tests/platform/audio/fuzz/shm_ring_fuzz.cpp $ring -Iplatform/audio $qt -lrt"
                seeds=tests/platform/audio/fuzz/corpus/shm_ring; max=16640 ;;
  routing)      src="tests/platform/audio/fuzz/routing_fuzz.cpp platform/audio/SimVirtualDriver.cpp platform/audio/MixCore.cpp platform/audio/DriverWire.cpp $ring -Iplatform/audio $qt -lrt -pthread"
                seeds=tests/platform/audio/fuzz/corpus/routing; max=2048 ;;
  razi)         src="tests/lib/razi/fuzz/razi_fuzz.cpp $razi"
                seeds=tests/lib/razi/fuzz/corpus; max=2048 ;;
  *) echo "unknown target $target (one of: $targets)" >&2; exit 2 ;;
esac

mkdir -p "$dir/corpus" "$dir/artifacts"
# VELMORA_FUZZ_REUSE=1 runs the binary already built.
if [ "${VELMORA_FUZZ_REUSE:-0}" != 1 ] || [ ! -x "$dir/fuzz" ]; then
# shellcheck disable=SC2086
"$CXX" -std=c++20 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DQT_NO_DEBUG_OUTPUT -DQT_NO_WARNING_OUTPUT $src -o "$dir/fuzz"
fi
[ "$build_only" = 0 ] || exit 0
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
"$dir/fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max" \
  -artifact_prefix="$dir/artifacts/" -print_final_stats=1 "$@" "$dir/corpus" "$seeds"
