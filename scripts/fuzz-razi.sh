#!/usr/bin/env bash
# Builds the link stack's fuzz target with clang and libFuzzer (buffers from
# malloc, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for a
# bounded time, starting from the seed corpus in tests/lib/razi/fuzz/corpus.
# Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${RAZI_FUZZ_SECONDS:-60}"
dir="${RAZI_FUZZ_DIR:-build-fuzz-razi}"
mkdir -p "$dir/corpus" "$dir/artifacts"
CXX="${RAZI_FUZZ_CXX:-clang++}"
"$CXX" -std=c++20 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DRAZI_EMA_USE_MALLOC \
  -Ilib/razi/CFDLink -Ilib/razi/CFDLink/module \
  lib/razi/CFDLink/*.cpp lib/razi/CFDLink/module/*.cpp \
  tests/lib/razi/fuzz/razi_fuzz.cpp \
  -o "$dir/razi_fuzz"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
"$dir/razi_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$dir/artifacts/" -print_final_stats=1 "$dir/corpus" tests/lib/razi/fuzz/corpus
