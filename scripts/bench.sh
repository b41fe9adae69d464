#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark suite; each prints its
# ratios against the baseline it measures in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
for suite in "$build"/bench/*_bench; do
  echo "== $(basename "$suite")"
  "$suite" "$@"
done
