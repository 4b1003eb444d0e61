#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test: a Release build with warnings as
# errors, then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer, then every parser's
# fuzz target for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs="$(nproc)"

# The tree keeps one format: a file that clang-format would change fails the run.
git ls-files -z '*.h' '*.cpp' | xargs -0 clang-format --dry-run -Werror

# Editor tests open real windows, each on a virtual X server of its own (tests/support/own_display.sh) with
# Mesa's software OpenGL, so they run side by side. Everything else runs under one such server too, for
# whatever else may reach for a display; -noreset: it must not reset when its last client leaves.
xvfb() { xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" "$@"; }

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELQUOR_WERROR=ON
cmake --build build/release -j "$jobs"
xvfb ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 600

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_SANITIZE=ON -DVELQUOR_BENCH=OFF
cmake --build build/sanitize -j "$jobs"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
xvfb ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 900 -LE x11
# The window tests load Mesa, X and fontconfig, whose process-lifetime allocations read as leaks: memory
# errors are still caught there, leaks are not looked for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1"
xvfb ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 900 -L x11

# Every parser's libFuzzer target (clang-14, AddressSanitizer and UndefinedBehaviorSanitizer) for 20 s each,
# one per core at once (each is one process on one thread); a crash, leak, sanitizer report or failed
# round trip fails the run.
CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELQUOR_FUZZ=ON \
  -DVELQUOR_TESTS=OFF -DVELQUOR_BENCH=OFF
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
FUZZ_PARALLEL="$jobs" scripts/fuzz.sh --all 20
