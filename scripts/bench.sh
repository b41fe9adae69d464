#!/usr/bin/env bash
# Builds an optimised tree and runs every benchmark suite; each prints its
# ratios against the baseline it measures in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
# Repetitions in shuffled order, so that neither side of a ratio profits
# from running first; ratios use the medians. Extra arguments go to every suite.
for suite in "$build"/bench/*_bench; do
  echo "== $(basename "$suite")"
  "$suite" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true "$@"
done
