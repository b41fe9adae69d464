#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON
cmake --build "$build"

# The editor tests embed real X11 windows.
source scripts/virtual-display.sh
trap stop_virtual_display EXIT
start_virtual_display

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

# Every reader of outside input, fuzzed briefly from its committed corpus
# (scripts/fuzz.sh SECONDS runs them longer).
bash scripts/fuzz.sh 10
