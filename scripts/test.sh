#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/asan
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNEL_SANITIZE=ON
cmake --build "$build"

# The editor tests embed real X11 windows. Without a display of the caller's,
# a virtual X server serves the run and stops with it.
if [[ -z "${DISPLAY:-}" ]]; then
  display=:99
  lock=/tmp/.X99-lock
  if [[ -f "$lock" ]] && kill -0 "$(tr -d ' ' < "$lock")" 2>/dev/null; then
    echo "test: using the X server already running on $display"
  else
    ready=$(mktemp)
    # -displayfd: the server writes its display number once it accepts connections.
    Xvfb "$display" -nolisten tcp -displayfd 3 3>"$ready" >/dev/null 2>&1 &
    xvfb_pid=$!
    trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; rm -f "$ready"' EXIT
    for _ in $(seq 100); do
      [[ -s "$ready" ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if [[ ! -s "$ready" ]]; then
      echo "test: Xvfb did not start on $display" >&2
      exit 1
    fi
  fi
  export DISPLAY="$display"
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
