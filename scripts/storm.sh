#!/usr/bin/env bash
# scripts/storm.sh [SECONDS]: the host-mod storm for SECONDS (default 30)
# under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan), with the
# bridge removed while it bounces, analyses and connects. Prints what the
# storm sent, the real-time guard's counts and the heap in use before and
# after. CI runs the same tests with a storm of a few seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/storm.sh [SECONDS]" >&2
  exit 2
fi

bash scripts/setup.sh

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON > /dev/null
cmake --build "$build" --target bridge_tests

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
TARNEL_STORM_SECONDS="$seconds" "$build/tests/bridge_tests" --gtest_filter='BridgeStormTest.*'
