#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite. With --tsan, builds with ThreadSanitizer into
# build/tsan instead and runs the suites whose code runs on several threads;
# any race report fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=asan
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  *) echo "usage: $0 [--tsan]" >&2; exit 2 ;;
esac

bash scripts/setup.sh

if [[ $mode == tsan ]]; then
  build=build/tsan
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=thread -DTARNEL_BUILD_BENCH=OFF
else
  build=build/asan
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON
fi
cmake --build "$build"

# The editor tests embed real X11 windows.
source scripts/virtual-display.sh
trap stop_virtual_display EXIT
start_virtual_display

if [[ $mode == tsan ]]; then
  # halt_on_error: the first report ends the test program with exitcode, so
  # no race passes as a green test. The suppressions name third-party code
  # only, each with its reason.
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:exitcode=66:second_deadlock_stack=1:suppressions=$PWD/tests/tsan.supp}"
  # The kill tests time SIGKILLs against a forked writer's pace; a child of a
  # ThreadSanitizer process starts too slowly for those times to land inside
  # a write, and they run no threads. The AddressSanitizer pass runs them.
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -L threads -E 'AKilledWriter'
else
  export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
  # tests/lsan.supp names third-party caches that live for the process, never ours.
  export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}"
  export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

  # Every reader of outside input, fuzzed briefly from its committed corpus
  # (scripts/fuzz.sh SECONDS runs them longer).
  bash scripts/fuzz.sh 10
fi
