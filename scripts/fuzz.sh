#!/usr/bin/env bash
# Builds the fuzz targets with clang (build/fuzz) and runs each for SECONDS
# (default 60), one after the other, from its committed seed corpus under
# fuzz/corpus/. Inputs found on the way go to build/fuzz/corpus/<target>
# (never into the committed corpus); a crash, hang, leak or sanitizer report
# is kept in build/fuzz/findings/ and makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh [SECONDS]" >&2
  exit 2
fi

bash scripts/setup.sh

build=build/fuzz
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DTARNEL_FUZZ=ON -DTARNEL_BUILD_TESTS=OFF \
  -DTARNEL_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE= -DCMAKE_C_FLAGS="-O1 -g" -DCMAKE_CXX_FLAGS="-O1 -g" \
  "${launcher[@]}" >/dev/null
cmake --build "$build" --target fuzzers -j "$(( $(nproc) < 2 ? $(nproc) : 2 ))"

# The readers that take a path get their input as a file: a memory-backed
# folder keeps that from being the slowest part of a run.
if [[ -z "${TMPDIR:-}" && -d /dev/shm && -w /dev/shm ]]; then
  export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

findings="$build/findings"
mkdir -p "$findings"
failed=()
for source in fuzz/*Fuzzer.cpp; do
  # CatalogFuzzer.cpp -> catalog_fuzzer
  name="$(basename "$source" .cpp | sed -E 's/([a-z0-9])([A-Z])/\1_\2/g' | tr '[:upper:]' '[:lower:]')"
  scratch="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$scratch" "$(dirname "$log")"
  status=0
  "$build/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -detect_leaks=1 \
    -print_final_stats=1 -artifact_prefix="$findings/$name-" "$scratch" "fuzz/corpus/$name" \
    >"$log" 2>&1 || status=$?
  execs="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  coverage="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)"
  if ((status != 0)); then
    failed+=("$name")
    printf '%-22s FINDING (exit %d), see %s\n' "$name" "$status" "$log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)' "$log" | head -n 5 | sed 's/^/    /'
  else
    printf '%-22s %8s exec/s  %9s runs  %s\n' "$name" "${execs:-?}" "${runs:-?}" "${coverage:-cov: ?}"
  fi
done

if ((${#failed[@]} > 0)); then
  echo "fuzz: findings in ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: no findings (${seconds} s per target)"
